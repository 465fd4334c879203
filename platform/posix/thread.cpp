/*
 * Runs body on a new detached thread; false when std::thread throws system_error.
 */
#include "plat/thread.h"

#include <system_error>
#include <thread>
#include <utility>

namespace plat {

bool startDetachedThread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace plat
