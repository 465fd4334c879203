// Windows: CreateProcessW with the command line quoted by the
// CommandLineToArgvW rules; batch files through the system's own cmd.exe
// with every word checked first.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <mutex>
#include <utility>
#include <vector>

#include "../portable/line_ends.h"
#include "plat/errors.h"
#include "plat/process.h"
#include "wide_text.h"

namespace plat {

namespace {

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() {
    reset();
    return &handle_;
  }
  HANDLE release() {
    const HANDLE handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

struct Process {
  Handle process;
  Handle thread;
  DWORD processId = 0;
  DWORD threadId = 0;
};

struct StdHandles {
  HANDLE input;
  HANDLE output;
  HANDLE error;
};

// Wine does not always set the last error on a failure; a failure must
// never read as success.
DWORD lastErrorOrFailure() {
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : ERROR_INVALID_FUNCTION;
}

// The child's ends of our pipes become inheritable only inside this lock, so
// a child that another thread starts meanwhile cannot take them along (it
// would keep a pipe open and its reader waiting for an end that never comes).
std::mutex& inheritMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Pre-Windows 8 console handles are pseudo handles, which can be neither
// made inheritable nor listed; they reach the child as plain values.
bool isRealHandle(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && (reinterpret_cast<ULONG_PTR>(handle) & 3) != 3;
}

// cmd.exe of the system directory, never one found in the working directory
// or on PATH.
std::wstring systemCommandInterpreter() {
  wchar_t directory[MAX_PATH];
  const UINT length = GetSystemDirectoryW(directory, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"cmd.exe";
  return std::wstring(directory, length) + L"\\cmd.exe";
}

// Restricts what the child inherits to the listed handles. CRT files
// (fopen) are inheritable, so without the list every open file of every
// thread would go along.
class HandleList {
 public:
  explicit HandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    initialized_ = true;
    valid_ = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
  }
  ~HandleList() {
    if (initialized_) DeleteProcThreadAttributeList(get());
  }
  HandleList(const HandleList&) = delete;
  HandleList& operator=(const HandleList&) = delete;
  bool valid() const { return valid_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  bool initialized_ = false;
  bool valid_ = false;
};

// Starts the command. With handles, the child gets them as its standard
// handles and inherits nothing else; without, it inherits nothing at all.
// environment is a whole block (CREATE_UNICODE_ENVIRONMENT in flags), or
// nullptr for ours. Returns 0 or the system's error code.
DWORD createProcess(const Command& command, DWORD flags, const StdHandles* handles, Process& process,
                    const std::wstring* environment = nullptr) {
  if (unsafeBatchWordPosition(command) >= 0) return ERROR_INVALID_PARAMETER;
  const std::wstring application = isBatchFile(command.program) ? systemCommandInterpreter() : std::wstring();
  std::wstring line = toWide(windowsCommandLine(command));

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
  info.StartupInfo.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION created{};

  std::lock_guard<std::mutex> lock(inheritMutex());
  std::vector<HANDLE> inherited;
  std::vector<DWORD> previousFlags;
  if (handles != nullptr) {
    info.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = handles->input;
    info.StartupInfo.hStdOutput = handles->output;
    info.StartupInfo.hStdError = handles->error;
    for (HANDLE handle : {handles->input, handles->output, handles->error}) {
      bool listed = false;
      for (HANDLE known : inherited) listed = listed || known == handle;
      DWORD handleFlags = 0;
      if (listed || !isRealHandle(handle) || !GetHandleInformation(handle, &handleFlags)) continue;
      if (!SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) continue;
      inherited.push_back(handle);
      previousFlags.push_back(handleFlags);
    }
  }
  HandleList list(inherited);
  if (!inherited.empty() && list.valid()) {
    info.lpAttributeList = list.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  LPVOID block = environment != nullptr ? const_cast<wchar_t*>(environment->data()) : nullptr;
  const BOOL started = CreateProcessW(application.empty() ? nullptr : application.c_str(), &line[0], nullptr,
                                      nullptr, inherited.empty() ? FALSE : TRUE, flags, block, nullptr,
                                      &info.StartupInfo, &created);
  const DWORD error = started ? ERROR_SUCCESS : lastErrorOrFailure();
  for (size_t i = 0; i < inherited.size(); ++i) {
    SetHandleInformation(inherited[i], HANDLE_FLAG_INHERIT, previousFlags[i] & HANDLE_FLAG_INHERIT);
  }
  if (!started) return error;
  *process.process.out() = created.hProcess;
  *process.thread.out() = created.hThread;
  process.processId = created.dwProcessId;
  process.threadId = created.dwThreadId;
  return ERROR_SUCCESS;
}

int waitForExit(const Process& process) {
  WaitForSingleObject(process.process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.process.get(), &code)) return -1;
  return static_cast<int>(code);
}

}  // namespace

int runPiped(const Command& command, std::string& output, PipeFailure& failure, const PipedRunOptions& options) {
  failure = PipeFailure{};
  // Both ends start non-inheritable; createProcess lends the write end to
  // this one child only.
  Handle readEnd;
  Handle writeEnd;
  if (!CreatePipe(readEnd.out(), writeEnd.out(), nullptr, 0)) {
    failure.systemError = static_cast<int>(lastErrorOrFailure());
    return -1;
  }
  Handle nullInput;
  if (options.input == ChildInput::Null) {
    *nullInput.out() = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   0, nullptr);
    if (nullInput.get() == INVALID_HANDLE_VALUE) {
      failure.systemError = static_cast<int>(lastErrorOrFailure());
      return -1;
    }
  }
  const StdHandles handles{
      options.input == ChildInput::Null ? nullInput.get() : GetStdHandle(STD_INPUT_HANDLE),
      writeEnd.get(),
      options.errors == ChildErrors::Capture ? writeEnd.get() : GetStdHandle(STD_ERROR_HANDLE),
  };
  Process process;
  const DWORD startError = createProcess(command, CREATE_NO_WINDOW, &handles, process);
  writeEnd.reset();
  nullInput.reset();
  if (startError != ERROR_SUCCESS) {
    failure.systemError = static_cast<int>(startError);
    return -1;
  }
  process.thread.reset();

  CrLfToLf text(output);
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(readEnd.get(), buffer, sizeof buffer, &got, nullptr)) {
      const DWORD error = GetLastError();
      // The child closed its end: the normal end of its output.
      if (error != ERROR_BROKEN_PIPE) {
        failure.whileReading = true;
        failure.systemError = static_cast<int>(error != ERROR_SUCCESS ? error : ERROR_INVALID_FUNCTION);
      }
      break;
    }
    text.append(buffer, got);
  }
  text.finish();
  readEnd.reset();
  const int status = waitForExit(process);
  return failure.whileReading ? -1 : status;
}

int runAndWait(const Command& command, int& startError) {
  startError = 0;
  const StdHandles handles{GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                           GetStdHandle(STD_ERROR_HANDLE)};
  Process process;
  const DWORD error = createProcess(command, CREATE_NO_WINDOW, &handles, process);
  if (error != ERROR_SUCCESS) {
    startError = static_cast<int>(error);
    return startError;
  }
  process.thread.reset();
  return waitForExit(process);
}

// No handle is inherited and no kill-on-close job holds the child, so it
// outlives us. Leaving our job (if we run in one) keeps it alive when the job
// is closed; a job that forbids breaking away refuses with access denied,
// and then the child starts inside it.
bool startDetached(const Command& command, unsigned long& lastError) {
  lastError = 0;
  Process process;
  DWORD error = createProcess(command, CREATE_NO_WINDOW | CREATE_BREAKAWAY_FROM_JOB, nullptr, process);
  if (error == ERROR_ACCESS_DENIED) error = createProcess(command, CREATE_NO_WINDOW, nullptr, process);
  if (error != ERROR_SUCCESS) {
    lastError = error;
    return false;
  }
  return true;
}

// Watched children: a kill-on-close Job Object per tree.
namespace {

// How long the end of a ChildTree waits for its ended child to be gone.
constexpr DWORD kEndWaitMs = 10000;

std::atomic<bool> gChildTreesClosed{false};

// Windows compares variable names without regard to case.
bool sameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A name may begin with '=' ("=C:=C:\\dir"): it ends at the first '=' after
// its first character.
std::wstring nameOf(const std::wstring& entry) { return entry.substr(0, entry.find(L'=', 1)); }

// Our environment with the extra variables in place of ours of the same
// name, sorted by name without regard to case as CreateProcess expects; each
// entry ends in a NUL, and the block in one more.
std::wstring environmentBlock(const std::vector<EnvironmentVariable>& extra) {
  std::vector<std::wstring> extraNames;
  for (const EnvironmentVariable& variable : extra) extraNames.push_back(toWide(variable.name));
  std::vector<std::pair<std::wstring, std::wstring>> entries;  // name, whole entry
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring text(entry);
      const std::wstring name = nameOf(text);
      bool replaced = false;
      for (const std::wstring& extraName : extraNames) replaced = replaced || sameName(extraName, name);
      if (!replaced) entries.emplace_back(name, text);
    }
    FreeEnvironmentStringsW(strings);
  }
  for (size_t i = 0; i < extra.size(); ++i) {
    entries.emplace_back(extraNames[i], extraNames[i] + L"=" + toWide(extra[i].value));
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return CompareStringOrdinal(a.first.c_str(), -1, b.first.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry.second;
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

}  // namespace

ChildOutputFile::~ChildOutputFile() { close(); }

int ChildOutputFile::create(const std::string& path) {
  close();
  // No security attributes: the handle is not inheritable. ChildTree lends
  // it to its child alone.
  const HANDLE file = CreateFileW(toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return static_cast<int>(lastErrorOrFailure());
  handle_ = file;
  return ERROR_SUCCESS;
}

bool ChildOutputFile::valid() const { return handle_ != nullptr; }

// Reads at explicit offsets: the file's position belongs to the children.
int ChildOutputFile::readText(std::string& text, uint64_t from, uint64_t to) const {
  if (handle_ == nullptr) return ERROR_INVALID_PARAMETER;
  CrLfToLf converted(text);
  char buffer[4096];
  uint64_t offset = from;
  int status = ERROR_SUCCESS;
  while (offset < to) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD want = to - offset < sizeof buffer ? static_cast<DWORD>(to - offset) : sizeof buffer;
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(handle_), buffer, want, &got, &at)) {
      const DWORD error = GetLastError();
      if (error != ERROR_HANDLE_EOF) status = static_cast<int>(error != ERROR_SUCCESS ? error : ERROR_READ_FAULT);
      break;
    }
    if (got == 0) break;
    converted.append(buffer, got);
    offset += got;
  }
  converted.finish();
  return status;
}

int ChildOutputFile::size(uint64_t& bytes) const {
  if (handle_ == nullptr) return ERROR_INVALID_PARAMETER;
  LARGE_INTEGER value{};
  if (!GetFileSizeEx(static_cast<HANDLE>(handle_), &value)) return static_cast<int>(GetLastError());
  bytes = static_cast<uint64_t>(value.QuadPart);
  return ERROR_SUCCESS;
}

void ChildOutputFile::close() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

struct ChildTree::Impl {
  Handle job;
  Handle process;
  DWORD processId = 0;
  DWORD threadId = 0;
};

ChildTree::ChildTree() : impl_(new Impl) {}
ChildTree::ChildTree(ChildTree&&) noexcept = default;

ChildTree& ChildTree::operator=(ChildTree&& other) noexcept {
  if (this != &other) {
    ChildTree ending(std::move(*this));
    impl_ = std::move(other.impl_);
  }
  return *this;
}

// Closing the job would end the tree too; terminating first lets us wait for
// the child to be gone, so nothing of it writes on after we return.
ChildTree::~ChildTree() {
  if (!impl_ || impl_->job.get() == nullptr) return;
  TerminateJobObject(impl_->job.get(), 1);
  impl_->job.reset();
  WaitForSingleObject(impl_->process.get(), kEndWaitMs);
}

int ChildTree::start(const Command& command, const std::vector<EnvironmentVariable>& environment,
                     const ChildOutputFile& output) {
  return start(command, environment, output, output);
}

int ChildTree::start(const Command& command, const std::vector<EnvironmentVariable>& environment,
                     const ChildOutputFile& output, const ChildOutputFile& errors) {
  if (!impl_ || impl_->job.get() != nullptr || !output.valid() || !errors.valid()) return ERROR_INVALID_PARAMETER;
  if (gChildTreesClosed.load()) return kErrorShutdownInProgress;
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (job.get() == nullptr) return static_cast<int>(lastErrorOrFailure());
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return static_cast<int>(lastErrorOrFailure());
  }
  Handle nullInput(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr));
  if (nullInput.get() == INVALID_HANDLE_VALUE) return static_cast<int>(lastErrorOrFailure());
  const std::wstring block = environmentBlock(environment);
  const StdHandles handles{nullInput.get(), static_cast<HANDLE>(output.handle_), static_cast<HANDLE>(errors.handle_)};
  // Suspended until it is in the job, so nothing it starts can escape.
  Process process;
  const DWORD error =
      createProcess(command, CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, &handles, process,
                    &block);
  if (error != ERROR_SUCCESS) return static_cast<int>(error);
  if (!AssignProcessToJobObject(job.get(), process.process.get())) {
    const DWORD assignError = lastErrorOrFailure();
    TerminateProcess(process.process.get(), 1);
    return static_cast<int>(assignError);
  }
  if (ResumeThread(process.thread.get()) == static_cast<DWORD>(-1)) {
    const DWORD resumeError = lastErrorOrFailure();
    TerminateJobObject(job.get(), 1);
    return static_cast<int>(resumeError);
  }
  *impl_->job.out() = job.release();
  *impl_->process.out() = process.process.release();
  impl_->processId = process.processId;
  impl_->threadId = process.threadId;
  return ERROR_SUCCESS;
}

bool ChildTree::started() const { return impl_ && impl_->process.get() != nullptr; }

ChildTree::State ChildTree::check(int& systemError) {
  systemError = 0;
  if (!started()) {
    systemError = ERROR_INVALID_PARAMETER;
    return State::CheckFailed;
  }
  const DWORD result = WaitForSingleObject(impl_->process.get(), 0);
  if (result == WAIT_OBJECT_0) return State::Ended;
  if (result == WAIT_TIMEOUT) return State::Running;
  systemError = static_cast<int>(lastErrorOrFailure());
  return State::CheckFailed;
}

int ChildTree::exitStatus() const {
  DWORD code = 0;
  if (!started() || !GetExitCodeProcess(impl_->process.get(), &code)) return -1;
  return static_cast<int>(code);
}

int ChildTree::endTree() {
  if (!started()) return ERROR_INVALID_PARAMETER;
  return TerminateJobObject(impl_->job.get(), 1) ? ERROR_SUCCESS : static_cast<int>(lastErrorOrFailure());
}

unsigned long ChildTree::processId() const { return impl_ ? impl_->processId : 0; }
unsigned long ChildTree::threadId() const { return impl_ ? impl_->threadId : 0; }
uint64_t ChildTree::handleValue() const {
  return started() ? reinterpret_cast<uintptr_t>(impl_->process.get()) : 0;
}

bool hasProcessEnded(unsigned long processId) {
  const Handle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
  if (process.get() == nullptr) return true;
  return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

void endChildTreesAtExit() { gChildTreesClosed.store(true); }

}  // namespace plat
