// Windows: CreateProcessW with the command line quoted by the
// CommandLineToArgvW rules; batch files through the system's own cmd.exe
// with every word checked first.
#include <windows.h>

#include <mutex>
#include <vector>

#include "../portable/line_ends.h"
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
// Returns 0 or the system's error code.
DWORD createProcess(const Command& command, DWORD flags, const StdHandles* handles, Process& process) {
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
  const BOOL started = CreateProcessW(application.empty() ? nullptr : application.c_str(), &line[0], nullptr,
                                      nullptr, inherited.empty() ? FALSE : TRUE, flags, nullptr, nullptr,
                                      &info.StartupInfo, &created);
  const DWORD error = started ? ERROR_SUCCESS : lastErrorOrFailure();
  for (size_t i = 0; i < inherited.size(); ++i) {
    SetHandleInformation(inherited[i], HANDLE_FLAG_INHERIT, previousFlags[i] & HANDLE_FLAG_INHERIT);
  }
  if (!started) return error;
  *process.process.out() = created.hProcess;
  *process.thread.out() = created.hThread;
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

}  // namespace plat
