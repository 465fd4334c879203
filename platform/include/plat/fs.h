#pragma once
// Files and directories. Paths may be written in the system's Windows form
// ("curr\\<guid>\\name"): the POSIX stand-in turns every '\\' into '/'.
// Every function returns 0 or the system's error code (2 file not found,
// 3 path not found, 5 access denied, 18 no more files, ...); POSIX maps errno
// onto the same codes (a missing directory of a search is 3, as on Windows).
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct DirEntry {
  std::string name;         // without the directory part; never "." or ".."
  bool isDirectory = false;  // false for a link to a directory (a junction on Windows)
  uint64_t size = 0;        // bytes, 0 for directories
  int64_t mtime = 0;        // seconds since 1970-01-01 UTC
  int64_t mtimeNs = 0;      // the same in nanoseconds (Windows keeps steps of 100 ns)
};

// Windows: FindFirstFileW/FindNextFileW on "dir\\*". POSIX: opendir/stat, sorted
// by name as NTFS lists them.
int listDirectory(const std::string& dir, std::vector<DirEntry>& entries);
// Windows: GetFileAttributesExW. POSIX: stat (3 when the parent is missing).
// Windows calls take the UTF-8 paths through their wide forms.
int statPath(const std::string& path, DirEntry& info);
bool pathExists(const std::string& path);
bool isDirectory(const std::string& path);

// Windows: CreateDirectoryW. POSIX: mkdir 0755. 183 when it exists.
int makeDirectory(const std::string& path);
// Creates every missing directory of the path.
int makeDirectories(const std::string& path);
// Windows: DeleteFileW, clearing a read-only attribute as "del /F" does; a
// link to a directory (junction, symbolic link) goes with RemoveDirectoryW.
// POSIX: unlink. Either way a link is removed, never what it points to.
int removeFile(const std::string& path);
// Windows: RemoveDirectoryW (must be empty). POSIX: rmdir.
int removeDirectory(const std::string& path);
// Windows: MoveFileExW with MOVEFILE_REPLACE_EXISTING|MOVEFILE_COPY_ALLOWED.
// POSIX: rename, or copy and unlink across file systems.
int moveFile(const std::string& from, const std::string& to);
// Renames a file within its volume, never over an existing one (183 when the
// target exists), and makes the rename durable. Windows: MoveFileExW with
// MOVEFILE_WRITE_THROUGH alone. POSIX: renameat2 with RENAME_NOREPLACE, then
// fsync of the target's directory.
int moveFileNoReplace(const std::string& from, const std::string& to);
// Windows: CopyFileW (overwrites). POSIX: copy, keeping the mode.
int copyFile(const std::string& from, const std::string& to);
// Windows: SetFileTime (last write). POSIX: utimensat.
int setModificationTime(const std::string& path, int64_t mtime);

int readFile(const std::string& path, std::string& content);

// Writes a file whole: the content goes to a staging file on the same volume
// in a folder where no batch file or pruning rule looks (".staging" in the
// working directory, the installation directory), named
// ".qaro-<pid>-<count>-<target's name>" (in the target's own folder when
// ".staging" cannot be used), which first gets the old file's protection and
// owner, is flushed to disk and is then renamed over the target in one step.
// A reader sees the old file or the new one, never a part, and a crash leaves
// one of them in place, whole. A failure leaves the old file as it was and
// returns the error code.
// Windows: the old DACL (owner and group where allowed) copied, MoveFileExW
// with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, retried briefly
// while another process holds the target open (Windows cannot rename over an
// open file). POSIX: old mode and owner kept, fsync, rename.
int writeFileWhole(const std::string& path, const std::string& content);

// writeFileWhole's staging folder, in the working directory.
constexpr const char* kStagingFolder = ".staging";
// True when name is one that writeFileWhole gives a staged file
// (".qaro-<pid>-<count>-<target's name>"); target is then the target's name
// as the staged name holds it (cut to its first 128 characters). A killed
// writer leaves such a file behind, and only the owner of the target can
// tell whether it still counts.
bool stagedTargetName(const std::string& name, std::string& target);
// The same, and writerId the process id of the writer, as the name holds it
// (0, which names no process, when the number is too large to be one).
bool stagedTargetName(const std::string& name, std::string& target, unsigned long& writerId);

// The working directory, and changing it (Windows: SetCurrentDirectoryW).
std::string currentDirectory();
int changeDirectory(const std::string& path);

// The path in the form the OS takes ('\\' becomes '/' on POSIX).
std::string nativePath(const std::string& path);

}  // namespace plat
