#include "plat/thread.h"

#include <windows.h>

#include <memory>
#include <utility>

namespace plat {

namespace {

DWORD WINAPI runBody(void* parameter) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(parameter));
  (*body)();
  return 0;
}

}  // namespace

// Started by the system directly, not through the C++ runtime's thread
// layer: a thread started and detached through it at once could, on a busy
// machine, be lost before it ran (seen under Wine). The thread's handle is
// closed at once, which is what detaching means on Windows.
bool startDetachedThread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  const HANDLE thread = CreateThread(nullptr, 0, runBody, owned.get(), 0, nullptr);
  if (thread == nullptr) return false;
  owned.release();
  CloseHandle(thread);
  return true;
}

}  // namespace plat
