#pragma once
// Telling from outside whether a test child is alive: the child holds the
// slot of a named semaphore until it ends (qaro_test_child --hold=NAME).
// Gone means the slot is free again (POSIX: the kernel drops a dead holder's
// lock) or the object no longer exists (Windows: it goes with the last
// handle). The limits only bound a failing test; a passing one returns as
// soon as it sees the state.
#include <chrono>
#include <string>

namespace qaro_test {

// A semaphore name no other test uses; plain enough to be a file name too.
std::string uniqueHolderName();
bool waitUntilHeld(const std::string& name, std::chrono::seconds limit = std::chrono::seconds(120));
bool waitUntilGone(const std::string& name, std::chrono::seconds limit = std::chrono::seconds(120));

}  // namespace qaro_test
