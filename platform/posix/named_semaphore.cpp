// A named one-slot semaphore as a lock file held with flock. flock locks
// belong to the open file description, so two opens of one name conflict
// even inside one process (like two handles of one Windows semaphore), and the
// kernel drops the lock of a holder that dies. There is no SDDL here: who may
// take a lock is decided by the lock directory's permissions.
#include "plat/named_semaphore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "plat/clock.h"
#include "plat/environment.h"
#include "plat/errors.h"

namespace plat {
namespace {

constexpr uint64_t kPollMs = 10;

std::string lockDirectory() {
  std::string dir;
  if (getEnvironment("QARO_LOCK_DIR", dir) && !dir.empty()) return dir;
  if (!getEnvironment("TMPDIR", dir) || dir.empty()) dir = "/tmp";
  return dir + "/qaro-locks";
}

bool isPlainNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// Every byte outside [A-Za-z0-9._-] becomes %XX, and so does a leading '.',
// so no name can hold a '/', be "." or "..", or hide as a dot file: the file
// always lies directly in the lock directory. '%' itself is encoded, so two
// different names never share a file.
std::string lockFileName(const std::string& objectName) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (size_t i = 0; i < objectName.size(); ++i) {
    const auto byte = static_cast<unsigned char>(objectName[i]);
    if (isPlainNameChar(objectName[i]) && !(i == 0 && objectName[i] == '.')) {
      encoded += objectName[i];
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded + ".lock";
}

}  // namespace

NamedSemaphore::NamedSemaphore(NamedSemaphore&& other) noexcept : fd_(other.fd_), held_(other.held_) {
  other.fd_ = -1;
  other.held_ = false;
}

NamedSemaphore& NamedSemaphore::operator=(NamedSemaphore&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    held_ = other.held_;
    other.fd_ = -1;
    other.held_ = false;
  }
  return *this;
}

NamedSemaphore::~NamedSemaphore() { close(); }

NamedSemaphore NamedSemaphore::createOrOpen(const std::string& objectName, const std::string& /*sddl*/,
                                            SemaphoreCreateResult& result) {
  result = SemaphoreCreateResult{};
  result.securityApplied = true;  // see the note at the top: the directory's permissions stand in
  const std::string dir = lockDirectory();
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    result.lastError = static_cast<uint32_t>(errorFromErrno(errno));
    return NamedSemaphore();
  }
  const std::string file = dir + "/" + lockFileName(objectName);
  NamedSemaphore semaphore;
  // O_EXCL tells a new name from one used before; the file may vanish between
  // the two opens when someone clears the directory, hence the loop.
  for (int attempt = 0; attempt < 3 && semaphore.fd_ < 0; ++attempt) {
    semaphore.fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (semaphore.fd_ >= 0) {
      result.lastError = 0;
    } else if (errno == EEXIST) {
      semaphore.fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      result.lastError = semaphore.fd_ >= 0 ? static_cast<uint32_t>(kErrorAlreadyExists)
                                            : static_cast<uint32_t>(errorFromErrno(errno));
      if (semaphore.fd_ < 0 && errno != ENOENT) break;
    } else {
      result.lastError = static_cast<uint32_t>(errorFromErrno(errno));
      break;
    }
  }
  return semaphore;
}

bool NamedSemaphore::valid() const { return fd_ >= 0; }

uint64_t NamedSemaphore::handleValue() const { return fd_ >= 0 ? static_cast<uint64_t>(fd_) : 0; }

uint32_t NamedSemaphore::wait(uint64_t milliseconds) {
  if (fd_ < 0) return kWaitFailed;
  // flock would grant a held lock again; a Windows semaphore's count is 0
  // then, and the wait runs out.
  if (held_) {
    sleepMs(milliseconds);
    return kWaitTimeout;
  }
  // flock has no time-out of its own: poll until the deadline.
  const uint64_t deadline = monotonicMs() + milliseconds;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      held_ = true;
      return kWaitObject0;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return kWaitFailed;
    const uint64_t now = monotonicMs();
    if (now >= deadline) return kWaitTimeout;
    sleepMs(std::min(kPollMs, deadline - now));
  }
}

void NamedSemaphore::release() {
  if (fd_ >= 0 && held_) {
    ::flock(fd_, LOCK_UN);
    held_ = false;
  }
}

void NamedSemaphore::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    held_ = false;
  }
}

}  // namespace plat
