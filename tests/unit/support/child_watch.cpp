#include "support/child_watch.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "plat/environment.h"
#include "plat/errors.h"
#include "plat/fs.h"
#include "plat/named_semaphore.h"
#include "plat/process.h"
#include "support/scratch_dir.h"

namespace qaro_test {

namespace {

constexpr const char* kSddl = "D:P(A;;GA;;;SY)(A;;GA;;;BA)";

enum class Holder { Held, Free, Gone };

// One look, with no handle of ours left open afterwards: on Windows an open
// handle of ours would keep the object, and a dead holder's taken slot, alive.
Holder look(const std::string& name) {
  plat::SemaphoreCreateResult result;
  plat::NamedSemaphore semaphore = plat::NamedSemaphore::createOrOpen(name, kSddl, result);
  if (result.lastError != static_cast<uint32_t>(plat::kErrorAlreadyExists)) return Holder::Gone;
  if (semaphore.wait(0) != 0) return Holder::Held;
  semaphore.release();
  return Holder::Free;
}

// 0 until the file holds a whole line.
unsigned long childId(const std::string& idFile) {
  if (!plat::pathExists(idFile)) return 0;
  const std::string text = readWholeFile(idFile);
  if (text.empty() || text.back() != '\n') return 0;
  return std::strtoul(text.c_str(), nullptr, 10);
}

template <typename Done>
bool pollUntil(std::chrono::seconds limit, Done done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

std::string uniqueHolderName() {
  static std::atomic<unsigned> counter{0};
  // The process id keeps apart the tests that CTest runs at the same time.
  return "qaro-holder-" + std::to_string(plat::currentProcessId()) + "-" + std::to_string(counter++);
}

bool waitUntilHeld(const std::string& name, std::chrono::seconds limit) {
  return pollUntil(limit, [&name] { return look(name) == Holder::Held; });
}

bool waitUntilGone(const std::string& name, std::chrono::seconds limit) {
  return pollUntil(limit, [&name] { return look(name) != Holder::Held; });
}

bool childIdWritten(const std::string& idFile) { return childId(idFile) != 0; }

bool childEnded(const std::string& idFile) {
  const unsigned long id = childId(idFile);
  return id != 0 && plat::hasProcessEnded(id);
}

}  // namespace qaro_test
