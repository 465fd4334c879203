#pragma once
// Removing a directory with everything below it by file-system calls, where
// the system runs "rmdir /S /Q": no command interpreter, so no name in the
// tree can change what is removed.
#include <string>

namespace com {

// Removes the files and directories below dir, then dir itself. A link (a
// symbolic link or a junction) is removed as a link: what it points to stays,
// even when that is a directory outside the tree. Goes on past an entry that
// cannot be removed; 0, or the first error code (dir then stays).
int removeDirectoryTree(const std::string& dir);

}  // namespace com
