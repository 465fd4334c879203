// Files and directories over the wide Windows calls: our paths are UTF-8, so
// a name outside the ANSI code page still reaches the system intact. Error
// codes are the system's own.
#include "plat/fs.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "access_rights.h"
#include "file_time.h"
#include "plat/errors.h"
#include "wide_text.h"

namespace plat {
namespace {

constexpr const wchar_t* kStagingDir = L".staging";
constexpr int kReplaceAttempts = 10;
constexpr DWORD kReplaceRetryMs = 50;

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  void reset() {
    if (valid()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

class FindHandle {
 public:
  explicit FindHandle(HANDLE handle) : handle_(handle) {}
  ~FindHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

int lastError() { return static_cast<int>(GetLastError()); }

DirEntry makeEntry(const std::wstring& name, DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written) {
  DirEntry entry;
  entry.name = toUtf8(name);
  // A junction or symbolic link is not walked into: a recursive walk (the
  // pruning's) must not leave the tree it was given.
  entry.isDirectory =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  entry.size = entry.isDirectory ? 0 : (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
  entry.mtimeNs = unixTicksOf(written) * 100;
  entry.mtime = entry.mtimeNs / 1000000000LL;
  return entry;
}

std::wstring baseNameOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring parentOf(const std::wstring& fullPath) {
  const size_t slash = fullPath.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : fullPath.substr(0, slash + 1);
}

std::wstring fullPathOf(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return full;
}

std::wstring volumeOf(const std::wstring& path) {
  wchar_t volume[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(path.c_str(), volume, MAX_PATH)) return std::wstring();
  return volume;
}

// ".staging" in the working directory (the installation directory), where no
// batch file or pruning rule looks. A rename cannot cross volumes, so when
// that folder cannot be made or lies on another volume the target's own
// directory takes its place.
std::wstring stagingDirectoryFor(const std::wstring& targetDir) {
  if (!CreateDirectoryW(kStagingDir, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return targetDir;
  const DWORD attributes = GetFileAttributesW(kStagingDir);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return targetDir;
  const std::wstring staging = fullPathOf(kStagingDir) + L"\\";
  const std::wstring stagingVolume = volumeOf(staging);
  if (stagingVolume.empty() || CompareStringOrdinal(stagingVolume.c_str(), -1, volumeOf(targetDir).c_str(), -1, TRUE) != CSTR_EQUAL) {
    return targetDir;
  }
  return staging;
}

// Unique per process and call; the target's name keeps a leftover readable.
std::wstring stagedName(const std::wstring& targetBase) {
  static std::atomic<unsigned long> counter{0};
  constexpr size_t kMaxBase = 128;
  return L".qaro-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L"-" +
         targetBase.substr(0, kMaxBase);
}

int writeAll(HANDLE file, const std::string& content) {
  size_t done = 0;
  while (done < content.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, content.data() + done, chunk, &written, nullptr)) return lastError();
    done += written;
  }
  return 0;
}

// Another process (a reader, a virus scanner, the indexer) may hold the
// target open for a moment; the rename then fails with a sharing violation or
// access denied and works a little later.
bool isHeldByAnotherProcess(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION;
}

// Puts the staged file in the target's place with one rename, so the target
// is never missing, not even for a moment. ReplaceFileW is no such step: it
// moves the old file aside before it moves the new one in (Wine deletes the
// old one in between, and Windows documents failures that leave neither in
// place), and a crash in that moment leaves no file at all.
DWORD putInPlace(const std::wstring& staged, const std::wstring& target) {
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
    if (attempt > 0) Sleep(kReplaceRetryMs);
    if (MoveFileExW(staged.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return ERROR_SUCCESS;
    }
    error = GetLastError();
    if (!isHeldByAnotherProcess(error)) return error;
  }
  return error;
}

}  // namespace

std::string nativePath(const std::string& path) { return path; }

int listDirectory(const std::string& dir, std::vector<DirEntry>& entries) {
  entries.clear();
  std::wstring pattern = toWide(dir);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  FindHandle search(FindFirstFileW(pattern.c_str(), &data));
  if (search.get() == INVALID_HANDLE_VALUE) {
    const int error = lastError();
    // An existing directory with nothing in it, not even "." (a drive root).
    return error == ERROR_FILE_NOT_FOUND ? kSuccess : error;
  }
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    entries.push_back(makeEntry(name, data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime));
  } while (FindNextFileW(search.get(), &data));
  const int error = lastError();
  return error == ERROR_NO_MORE_FILES ? kSuccess : error;
}

int statPath(const std::string& path, DirEntry& info) {
  const std::wstring wide = toWide(path);
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return lastError();
  info = makeEntry(baseNameOf(wide), data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
  return kSuccess;
}

bool pathExists(const std::string& path) { return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool isDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int makeDirectory(const std::string& path) {
  return CreateDirectoryW(toWide(path).c_str(), nullptr) ? kSuccess : lastError();
}

int removeFile(const std::string& path) {
  const std::wstring wide = toWide(path);
  // A junction or directory symbolic link is a directory entry to the system:
  // RemoveDirectoryW takes the link away and leaves what it points to.
  const DWORD linkAttributes = GetFileAttributesW(wide.c_str());
  constexpr DWORD kDirectoryLink = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  if (linkAttributes != INVALID_FILE_ATTRIBUTES && (linkAttributes & kDirectoryLink) == kDirectoryLink) {
    return RemoveDirectoryW(wide.c_str()) ? kSuccess : lastError();
  }
  if (DeleteFileW(wide.c_str())) return kSuccess;
  const int error = lastError();
  // A read-only file goes too, as "del /F" deletes it: clear the attribute
  // and try once more.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (error != kErrorAccessDenied || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_READONLY) == 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return error;
  }
  if (!SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) return error;
  return DeleteFileW(wide.c_str()) ? kSuccess : lastError();
}

int removeDirectory(const std::string& path) {
  return RemoveDirectoryW(toWide(path).c_str()) ? kSuccess : lastError();
}

int moveFile(const std::string& from, const std::string& to) {
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED;
  return MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), flags) ? kSuccess : lastError();
}

int moveFileNoReplace(const std::string& from, const std::string& to) {
  return MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), MOVEFILE_WRITE_THROUGH) ? kSuccess : lastError();
}

int copyFile(const std::string& from, const std::string& to) {
  return CopyFileW(toWide(from).c_str(), toWide(to).c_str(), FALSE) ? kSuccess : lastError();
}

int setModificationTime(const std::string& path, int64_t mtime) {
  // Backup semantics lets the same call open a directory.
  Handle file(CreateFileW(toWide(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return lastError();
  const FILETIME written = fileTimeOf(mtime * 10000000LL);
  return SetFileTime(file.get(), nullptr, nullptr, &written) ? kSuccess : lastError();
}

int readFile(const std::string& path, std::string& content) {
  content.clear();
  // Share everything, so a writer may replace the file while we read it.
  Handle file(CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return lastError();
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) {
      content.clear();
      return lastError();
    }
    if (read == 0) return kSuccess;
    content.append(buffer, read);
  }
}

int writeFileWhole(const std::string& path, const std::string& content) {
  const std::wstring target = fullPathOf(toWide(path));
  const std::wstring targetDir = parentOf(target);
  const DWORD dirAttributes = GetFileAttributesW(targetDir.c_str());
  if (dirAttributes == INVALID_FILE_ATTRIBUTES || (dirAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return kErrorPathNotFound;
  }
  const DWORD targetAttributes = GetFileAttributesW(target.c_str());
  if (targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return kErrorAccessDenied;
  }

  const std::wstring staged = stagingDirectoryFor(targetDir) + stagedName(baseNameOf(target));
  Handle out(CreateFileW(staged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) return lastError();
  // The old file's rights go on before the content does: a staged copy that
  // a crash leaves behind is as closed as the file it was meant to replace.
  int error = targetAttributes != INVALID_FILE_ATTRIBUTES ? static_cast<int>(copyAccessRights(target, staged)) : 0;
  if (error == 0) error = writeAll(out.get(), content);
  if (error == 0 && !FlushFileBuffers(out.get())) error = lastError();
  out.reset();
  if (error == 0) error = static_cast<int>(putInPlace(staged, target));
  if (error != 0) DeleteFileW(staged.c_str());
  return error;
}

std::string currentDirectory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return std::string();
  std::wstring dir(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, &dir[0]);
  if (length == 0 || length >= size) return std::string();
  dir.resize(length);
  return toUtf8(dir);
}

int changeDirectory(const std::string& path) {
  return SetCurrentDirectoryW(toWide(path).c_str()) ? kSuccess : lastError();
}

}  // namespace plat
