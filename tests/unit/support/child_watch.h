#pragma once
// Telling from a test whether a test child is alive, two ways:
// - for any process of a tree: it holds the slot of a named semaphore until it
//   ends (qaro_test_child --hold=NAME). Gone means the slot is free again
//   (POSIX: the kernel drops a dead holder's lock) or the object no longer
//   exists (Windows: it goes with the last handle). The limits only bound a
//   failing test; a passing one returns as soon as it sees the state.
// - for a child that this process started: it wrote its id to a file
//   (qaro_test_child --pid-to=PATH), and the test sees what the runner's own
//   check will see. A semaphore goes a moment before the process has ended
//   for its parent, so a test that lets a deadline pass on it could still
//   find the child running.
#include <chrono>
#include <string>

namespace qaro_test {

// A semaphore name no other test uses; plain enough to be a file name too.
std::string uniqueHolderName();
bool waitUntilHeld(const std::string& name, std::chrono::seconds limit = std::chrono::seconds(120));
bool waitUntilGone(const std::string& name, std::chrono::seconds limit = std::chrono::seconds(120));

// The id file is whole.
bool childIdWritten(const std::string& idFile);
// The id file is whole and the child has ended as its parent sees it.
bool childEnded(const std::string& idFile);

}  // namespace qaro_test
