#pragma once
// The end of an oldest-first delete loop. Such a loop measures a tree,
// deletes the files of its oldest date and measures again until the tree is
// small and young enough. When a pass removes nothing (a file held open by
// another process, a directory without write permission), the next pass
// finds the same date and would go round for ever; this says when to stop.
#include <cstddef>
#include <string>

namespace com {

// True when the pass that deleted the files of date removed none of them: it
// then writes a WARN line naming the tree and the date, and the loop ends
// with the status of its deletions.
bool passDeletedNothing(const std::string& treeName, const std::string& date, std::size_t deletedCount);

}  // namespace com
