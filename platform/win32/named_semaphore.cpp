/*
 * Wraps one Windows semaphore handle that is created, or opened if the name already exists, with
 * access rights given as SDDL text, a starting count of one and a maximum of one, so at most one
 * holder takes it at a time. Moving hands the handle over and leaves the source null. Both the
 * destructor and close release it. wait passes the system's wait result straight back, and release
 * returns the one count.
 */
#include "plat/named_semaphore.h"

#include <windows.h>
#include <sddl.h>

#include "plat/errors.h"

namespace plat {

NamedSemaphore::NamedSemaphore(NamedSemaphore&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }

NamedSemaphore& NamedSemaphore::operator=(NamedSemaphore&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

NamedSemaphore::~NamedSemaphore() { close(); }

NamedSemaphore NamedSemaphore::createOrOpen(const std::string& objectName, const std::string& sddl,
                                            SemaphoreCreateResult& result) {
  result = SemaphoreCreateResult{};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.bInheritHandle = FALSE;
  // If the SDDL text cannot be converted, the semaphore is still created with default security,
  // and securityError records why.
  if (ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    attributes.lpSecurityDescriptor = descriptor;
    result.securityApplied = true;
  } else {
    result.securityError = GetLastError();
  }
  NamedSemaphore semaphore;
  // When the name already exists, this opens that semaphore instead of making one, and its counts
  // stay as they were.
  semaphore.handle_ = CreateSemaphoreA(&attributes, 1, 1, objectName.c_str());
  // Taken at once: LocalFree may change the last error.
  result.lastError = GetLastError();
  if (descriptor != nullptr) LocalFree(descriptor);
  return semaphore;
}

bool NamedSemaphore::valid() const { return handle_ != nullptr; }

uint64_t NamedSemaphore::handleValue() const { return reinterpret_cast<uintptr_t>(handle_); }

uint32_t NamedSemaphore::wait(uint64_t milliseconds) {
  if (handle_ == nullptr) return kWaitFailed;
  // INFINITE is 0xFFFFFFFF: keep longer waits just below it.
  const DWORD timeout = milliseconds >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(milliseconds);
  // For example, a request of 5000000000 ms becomes 4294967294 ms, so a long finite wait never
  // turns into an endless one.
  return WaitForSingleObject(handle_, timeout);
}

void NamedSemaphore::release() {
  if (handle_ != nullptr) ReleaseSemaphore(handle_, 1, nullptr);
}

void NamedSemaphore::close() {
  if (handle_ != nullptr) {
    CloseHandle(handle_);
    handle_ = nullptr;
  }
}

}  // namespace plat
