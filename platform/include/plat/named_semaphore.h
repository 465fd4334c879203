#pragma once
// A named one-slot semaphore shared by every process of the machine.
// Windows: CreateSemaphoreA (initial 1, maximum 1) with a security descriptor
// from SDDL, WaitForSingleObject, ReleaseSemaphore, CloseHandle.
// POSIX: one lock file per name under QARO_LOCK_DIR (default: the system's
// temporary directory, subfolder "qaro-locks"), held with flock; the name is
// encoded so that it cannot leave that directory. The kernel frees the slot
// of a holder that dies (Windows keeps it taken while other handles exist).
#include <cstdint>
#include <string>

namespace plat {

struct SemaphoreCreateResult {
  bool securityApplied = false;   // the SDDL descriptor was built and used
  uint32_t securityError = 0;     // last error when it was not
  uint32_t lastError = 0;         // last error right after the create call
};

class NamedSemaphore {
 public:
  NamedSemaphore() = default;
  NamedSemaphore(const NamedSemaphore&) = delete;
  NamedSemaphore& operator=(const NamedSemaphore&) = delete;
  NamedSemaphore(NamedSemaphore&& other) noexcept;
  NamedSemaphore& operator=(NamedSemaphore&& other) noexcept;
  ~NamedSemaphore();  // closes the handle (does not release a held slot)

  // Creates or opens the object named objectName, protected by sddl.
  // lastError is 183 when the object already existed.
  static NamedSemaphore createOrOpen(const std::string& objectName, const std::string& sddl,
                                     SemaphoreCreateResult& result);

  bool valid() const;
  // The handle value as the system shows it (0 when not valid).
  uint64_t handleValue() const;
  // 0 when the slot was taken, 258 on time-out, 0xFFFFFFFF when the wait failed.
  uint32_t wait(uint64_t milliseconds);
  // Gives the slot back (one count).
  void release();
  void close();

 private:
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
  bool held_ = false;  // a second wait on the held lock times out, as on Windows
#endif
};

}  // namespace plat
