#pragma once
// Threads that nobody joins: the collection workers, which the program may
// leave behind when it ends at its deadline.
#include <functional>

namespace plat {

// Runs body on a new thread of its own. False when the system could not
// start one (body is then not run).
bool startDetachedThread(std::function<void()> body);

}  // namespace plat
