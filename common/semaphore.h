#pragma once
// Named cross-process semaphores with one slot each, in the machine-wide
// namespace: whoever holds a name's slot may work on the thing it protects
// (a managed server's address, VMLIST_SEMAPHO, AUTHTXT), everybody else waits.
#include <cstdint>
#include <string>
#include <utility>

#include "plat/named_semaphore.h"

namespace com {

class ComSemapho {
 public:
  // A held slot. Its end gives the slot back (one count) and then closes the
  // handle, in that order, on every path out of the caller's step.
  class Lock {
   public:
    Lock() = default;
    explicit Lock(plat::NamedSemaphore semaphore) : semaphore_(std::move(semaphore)) {}
    Lock(Lock&&) noexcept = default;
    Lock& operator=(Lock&& other) noexcept {
      if (this != &other) {
        release();
        semaphore_ = std::move(other.semaphore_);
      }
      return *this;
    }
    ~Lock() { release(); }

    bool valid() const { return semaphore_.valid(); }
    explicit operator bool() const { return valid(); }
    // The held handle's value as the system shows it, for log lines (0 when empty).
    uint64_t handleValue() const { return semaphore_.handleValue(); }
    // Gives the slot back early; nothing happens on an empty lock.
    void release() {
      if (!semaphore_.valid()) return;
      semaphore_.release();
      semaphore_.close();
    }

   private:
    plat::NamedSemaphore semaphore_;
  };

  // Opens (or creates) the semaphore of name and waits for its slot: five
  // minutes for a name with a '.' (a server address), else ten seconds, in
  // nominal time (com::Clock). An empty lock when the slot was not taken; the
  // reason is in the run log. Not re-entrant: a second call by the holder
  // waits for itself and times out.
  static Lock openWait(const std::string& name);
};

}  // namespace com
