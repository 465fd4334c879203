// Files and directories over POSIX calls, with errno mapped onto the Windows
// codes. Where Windows tells "file not found" (2) from "path not found" (3),
// we look at the parent directory ourselves: ENOENT alone cannot say which.
#include "plat/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <memory>

#include "plat/errors.h"

namespace plat {
namespace {


std::string parentOf(const std::string& nativeFile) {
  const size_t slash = nativeFile.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return nativeFile.substr(0, slash);
}

std::string baseNameOf(const std::string& nativeFile) {
  const size_t slash = nativeFile.find_last_of('/');
  return slash == std::string::npos ? nativeFile : nativeFile.substr(slash + 1);
}

bool isExistingDirectory(const std::string& nativeDir) {
  struct stat st {};
  return ::stat(nativeDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Windows code of a failed call on path: a missing entry is 2 when its
// directory exists and 3 when the directory itself is missing.
int missingAwareError(int err, const std::string& nativeFile) {
  if (err == ENOENT && !isExistingDirectory(parentOf(nativeFile))) return kErrorPathNotFound;
  return errorFromErrno(err);
}

DirEntry entryFromStat(const std::string& name, const struct stat& st) {
  DirEntry entry;
  entry.name = name;
  entry.isDirectory = S_ISDIR(st.st_mode);
  entry.size = entry.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
  entry.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
  entry.mtimeNs = entry.mtime * 1000000000LL + st.st_mtim.tv_nsec;
  return entry;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and reports a failed close (a delayed write error shows there).
  int reset() {
    if (fd_ < 0) return 0;
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int writeAll(int fd, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

int copyContent(int from, int to) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (const int err = writeAll(to, std::string(buffer, static_cast<size_t>(n)))) return err;
  }
}

// A rename is durable only once its directory is on disk.
void syncDirectory(const std::string& nativeDir) {
  Fd dir(::open(nativeDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

// The directory that holds staged files for a target in targetDir: ".staging"
// in the working directory, where no batch file or pruning rule looks. rename
// cannot cross file systems (EXDEV), so when that folder cannot be made or
// lies on another file system the target's own directory takes its place.
std::string stagingDirectoryFor(const std::string& targetDir) {
  if (::mkdir(kStagingFolder, 0700) != 0 && errno != EEXIST) return targetDir;
  struct stat staging {};
  struct stat target {};
  if (::stat(kStagingFolder, &staging) != 0 || !S_ISDIR(staging.st_mode)) return targetDir;
  if (::stat(targetDir.c_str(), &target) != 0 || staging.st_dev != target.st_dev) return targetDir;
  return kStagingFolder;
}

// Unique per process and call; the target's name keeps a leftover readable.
std::string stagedName(const std::string& targetBase) {
  static std::atomic<unsigned long> counter{0};
  constexpr size_t kMaxBase = 128;  // keep the whole name under NAME_MAX
  return ".qaro-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         targetBase.substr(0, kMaxBase);
}

}  // namespace

std::string nativePath(const std::string& path) {
  std::string native = path;
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

int listDirectory(const std::string& dir, std::vector<DirEntry>& entries) {
  entries.clear();
  const std::string native = nativePath(dir);
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(native.c_str()), ::closedir);
  if (!stream) {
    // A search of a missing directory is "path not found" on Windows.
    return errno == ENOENT || errno == ENOTDIR ? kErrorPathNotFound : errorFromErrno(errno);
  }
  // Entries are stat'ed relative to the open directory: no path is built and
  // walked again per entry, which keeps large trees as cheap as du. A link is
  // listed as itself, never as what it points to, so a recursive walk (the
  // pruning's) cannot leave the tree through a link to a directory.
  const int dirFd = ::dirfd(stream.get());
  errno = 0;
  while (const dirent* item = ::readdir(stream.get())) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // An entry removed while we list it is simply not listed.
    if (::fstatat(dirFd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back(entryFromStat(name, st));
  }
  // NTFS lists names in order; readdir does not, so sort for the same result.
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return kSuccess;
}

int statPath(const std::string& path, DirEntry& info) {
  const std::string native = nativePath(path);
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) return missingAwareError(errno, native);
  info = entryFromStat(baseNameOf(native), st);
  return kSuccess;
}

bool pathExists(const std::string& path) {
  struct stat st {};
  return ::stat(nativePath(path).c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) { return isExistingDirectory(nativePath(path)); }

int makeDirectory(const std::string& path) {
  const std::string native = nativePath(path);
  if (::mkdir(native.c_str(), 0755) == 0) return kSuccess;
  if (errno == ENOENT) return kErrorPathNotFound;
  return errorFromErrno(errno);
}

int removeFile(const std::string& path) {
  const std::string native = nativePath(path);
  if (::unlink(native.c_str()) == 0) return kSuccess;
  return missingAwareError(errno, native);
}

int removeDirectory(const std::string& path) {
  const std::string native = nativePath(path);
  if (::rmdir(native.c_str()) == 0) return kSuccess;
  // rmdir of a non-empty directory may say EEXIST instead of ENOTEMPTY.
  if (errno == EEXIST) return kErrorDirNotEmpty;
  return missingAwareError(errno, native);
}

int moveFile(const std::string& from, const std::string& to) {
  const std::string source = nativePath(from);
  const std::string target = nativePath(to);
  if (::rename(source.c_str(), target.c_str()) == 0) return kSuccess;
  const int err = errno;
  if (err != EXDEV) return missingAwareError(err, err == ENOENT && pathExists(from) ? target : source);
  // Another file system: copy, then remove the source (MOVEFILE_COPY_ALLOWED).
  if (const int status = copyFile(from, to)) return status;
  return removeFile(from);
}

int moveFileNoReplace(const std::string& from, const std::string& to) {
  const std::string source = nativePath(from);
  const std::string target = nativePath(to);
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    const int err = errno;
    return missingAwareError(err, err == ENOENT && pathExists(from) ? target : source);
  }
  syncDirectory(parentOf(target));
  return kSuccess;
}

int copyFile(const std::string& from, const std::string& to) {
  const std::string source = nativePath(from);
  const std::string target = nativePath(to);
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return missingAwareError(errno, source);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return errorFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return kErrorAccessDenied;
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777));
  if (!out.valid()) return missingAwareError(errno, target);
  if (const int err = copyContent(in.get(), out.get())) return errorFromErrno(err);
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) return errorFromErrno(errno);
  if (const int err = out.reset()) return errorFromErrno(err);
  return kSuccess;
}

int setModificationTime(const std::string& path, int64_t mtime) {
  const std::string native = nativePath(path);
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(mtime), 0}};
  if (::utimensat(AT_FDCWD, native.c_str(), times, 0) == 0) return kSuccess;
  return missingAwareError(errno, native);
}

int readFile(const std::string& path, std::string& content) {
  content.clear();
  const std::string native = nativePath(path);
  Fd in(::open(native.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return missingAwareError(errno, native);
  struct stat st {};
  if (::fstat(in.get(), &st) == 0 && S_ISDIR(st.st_mode)) return kErrorAccessDenied;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n == 0) return kSuccess;
    if (n < 0) {
      if (errno == EINTR) continue;
      content.clear();
      return errorFromErrno(errno);
    }
    content.append(buffer, static_cast<size_t>(n));
  }
}

int writeFileWhole(const std::string& path, const std::string& content) {
  const std::string target = nativePath(path);
  const std::string targetDir = parentOf(target);
  if (!isExistingDirectory(targetDir)) return kErrorPathNotFound;
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
  if (replacing && S_ISDIR(old.st_mode)) return kErrorAccessDenied;

  const std::string staged = stagingDirectoryFor(targetDir) + "/" + stagedName(baseNameOf(target));
  // A new file gets the mode that the umask gives, as a plain create would.
  Fd out(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.valid()) return errorFromErrno(errno);
  int err = writeAll(out.get(), content);
  if (err == 0 && replacing) {
    // Keep the old file's protection. Only root may give the file away; for
    // anyone else the owner is already the caller, so a failure there is moot.
    if (::fchmod(out.get(), old.st_mode & 07777) != 0) err = errno;
    if (err == 0 && (old.st_uid != ::geteuid() || old.st_gid != ::getegid())) {
      if (::fchown(out.get(), old.st_uid, old.st_gid) != 0 && errno != EPERM) err = errno;
    }
  }
  if (err == 0 && ::fsync(out.get()) != 0) err = errno;
  if (const int closeErr = out.reset(); err == 0) err = closeErr;
  if (err == 0 && ::rename(staged.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(staged.c_str());
    return errorFromErrno(err);
  }
  syncDirectory(targetDir);
  return kSuccess;
}

std::string currentDirectory() {
  std::string buffer(PATH_MAX, '\0');
  if (::getcwd(&buffer[0], buffer.size()) == nullptr) return std::string();
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

int changeDirectory(const std::string& path) {
  const std::string native = nativePath(path);
  if (::chdir(native.c_str()) == 0) return kSuccess;
  return missingAwareError(errno, native);
}

}  // namespace plat
