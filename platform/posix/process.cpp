// POSIX stand-in for starting programs: posix_spawn with the argv as is, no
// shell anywhere. Windows program names map onto the stand-ins' names:
// backslashes become '/', a trailing ".exe" goes, and a batch file runs as
// "sh NAME.BAT" (the stand-in batch files are shell scripts).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "../portable/line_ends.h"
#include "plat/errors.h"
#include "plat/fs.h"
#include "plat/process.h"

extern char** environ;

namespace plat {

namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

std::string posixProgram(const std::string& program) {
  std::string path = program;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const std::string exe = ".exe";
  if (path.size() > exe.size()) {
    std::string tail = path.substr(path.size() - exe.size());
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (tail == exe) path.resize(path.size() - exe.size());
  }
  return path;
}

std::vector<std::string> posixArgv(const Command& command) {
  std::vector<std::string> argv;
  if (isBatchFile(command.program)) argv.push_back("sh");
  argv.push_back(posixProgram(command.program));
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  return argv;
}

// Every descriptor but the three standard ones is closed in the child, so a
// file that other code opened without O_CLOEXEC (a run log, a lock file)
// never stays open in a child that outlives the call.
void closeInheritedDescriptors(FileActions& actions) {
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
}

// Starts the command; returns 0 or the errno of the failed start. posix_spawn
// reports a failed exec (a missing program) itself.
int spawn(const Command& command, FileActions& actions, SpawnAttributes& attributes, pid_t& pid,
          char* const* environment = environ) {
  if (unsafeBatchWordPosition(command) >= 0) return EINVAL;
  std::vector<std::string> argv = posixArgv(command);
  std::vector<char*> pointers;
  for (std::string& word : argv) pointers.push_back(&word[0]);
  pointers.push_back(nullptr);
  closeInheritedDescriptors(actions);
  // A name without a slash is searched on PATH, as Windows finds "cmd.exe".
  const bool search = argv[0].find('/') == std::string::npos;
  return search ? posix_spawnp(&pid, pointers[0], actions.get(), attributes.get(), pointers.data(), environment)
                : posix_spawn(&pid, pointers[0], actions.get(), attributes.get(), pointers.data(), environment);
}

// The exit status; -1 when the child was ended by a signal (Windows has no
// such end, and -1 is the runners' failure value) or could not be waited for.
int waitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int runPiped(const Command& command, std::string& output, PipeFailure& failure, const PipedRunOptions& options) {
  failure = PipeFailure{};
  int ends[2];
  // Close-on-exec from the start: a child that another thread spawns at the
  // same moment must not keep our write end open (we would never see EOF).
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    failure.systemError = errorFromErrno(errno);
    return -1;
  }
  Fd readEnd(ends[0]);
  Fd writeEnd(ends[1]);

  FileActions actions;
  if (options.input == ChildInput::Null) {
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 1);
  if (options.errors == ChildErrors::Capture) posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), 2);
  SpawnAttributes attributes;
  pid_t pid = 0;
  const int spawnError = spawn(command, actions, attributes, pid);
  writeEnd.reset();
  if (spawnError != 0) {
    failure.systemError = errorFromErrno(spawnError);
    return -1;
  }

  CrLfToLf text(output);
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(readEnd.get(), buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      failure.whileReading = true;
      failure.systemError = errorFromErrno(errno);
      break;
    }
  }
  text.finish();
  // Closing our end first lets a child still writing end (SIGPIPE) after a
  // read failure, so the wait below cannot hang on it.
  readEnd.reset();
  const int status = waitForExit(pid);
  return failure.whileReading ? -1 : status;
}

int runAndWait(const Command& command, int& startError) {
  startError = 0;
  FileActions actions;
  SpawnAttributes attributes;
  pid_t pid = 0;
  const int spawnError = spawn(command, actions, attributes, pid);
  if (spawnError != 0) {
    startError = errorFromErrno(spawnError);
    return startError;
  }
  return waitForExit(pid);
}

// posix_spawn with POSIX_SPAWN_SETSID rather than a hand-made double fork:
// it reports a failed exec itself, and never runs our code between fork and
// exec in a program with many threads. The child leads a session of its own,
// so a hang-up or Ctrl+C aimed at our terminal does not reach it; a detached
// thread reaps it while we live, and init takes over when we end first.
bool startDetached(const Command& command, unsigned long& lastError) {
  lastError = 0;
  FileActions actions;
  // Our standard handles stay ours: a reader of our output (a pipe) must see
  // its end when we end, not when the detached child does.
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  SpawnAttributes attributes;
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int spawnError = spawn(command, actions, attributes, pid);
  if (spawnError != 0) {
    lastError = static_cast<unsigned long>(errorFromErrno(spawnError));
    return false;
  }
  try {
    std::thread([pid] { waitForExit(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the child still runs, and stays a zombie after it
    // ends only until we end.
  }
  return true;
}

// Watched children: a process group per tree, and every tree still alive
// listed, so that the program's end can take them along.
namespace {

// Never destroyed: a worker may still end its tree while the program ends.
struct LiveGroups {
  std::mutex mutex;
  std::set<pid_t> groups;
  bool closed = false;
};

LiveGroups& liveGroups() {
  static auto* groups = new LiveGroups;
  return *groups;
}

// Our environment, with the extra variables in place of ours of the same name.
std::vector<std::string> childEnvironment(const std::vector<EnvironmentVariable>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const EnvironmentVariable& variable : extra) replaced = replaced || variable.name == name;
    if (!replaced) entries.push_back(text);
  }
  for (const EnvironmentVariable& variable : extra) entries.push_back(variable.name + "=" + variable.value);
  return entries;
}

}  // namespace

ChildOutputFile::~ChildOutputFile() { close(); }

int ChildOutputFile::create(const std::string& path) {
  close();
  const int fd = ::open(nativePath(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    // With O_CREAT, a missing name can only be a missing directory.
    return errno == ENOENT ? kErrorPathNotFound : errorFromErrno(errno);
  }
  fd_ = fd;
  return kSuccess;
}

bool ChildOutputFile::valid() const { return fd_ >= 0; }

int ChildOutputFile::readText(std::string& text, uint64_t from, uint64_t to) const {
  if (fd_ < 0) return kErrorInvalidParameter;
  CrLfToLf converted(text);
  char buffer[4096];
  uint64_t offset = from;
  int status = kSuccess;
  while (offset < to) {
    const size_t want = to - offset < sizeof buffer ? static_cast<size_t>(to - offset) : sizeof buffer;
    const ssize_t got = ::pread(fd_, buffer, want, static_cast<off_t>(offset));
    if (got > 0) {
      converted.append(buffer, static_cast<size_t>(got));
      offset += static_cast<uint64_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      status = errorFromErrno(errno);
      break;
    }
  }
  converted.finish();
  return status;
}

int ChildOutputFile::size(uint64_t& bytes) const {
  if (fd_ < 0) return kErrorInvalidParameter;
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return errorFromErrno(errno);
  bytes = static_cast<uint64_t>(info.st_size);
  return kSuccess;
}

void ChildOutputFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

struct ChildTree::Impl {
  pid_t pid = 0;  // also the group's id
  bool ended = false;
  int status = -1;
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

// The group goes first, while the unreaped child still holds its id.
ChildTree::~ChildTree() {
  if (!impl_ || impl_->pid == 0) return;
  {
    LiveGroups& live = liveGroups();
    std::lock_guard<std::mutex> lock(live.mutex);
    ::kill(-impl_->pid, SIGKILL);
    live.groups.erase(impl_->pid);
  }
  waitForExit(impl_->pid);
}

int ChildTree::start(const Command& command, const std::vector<EnvironmentVariable>& environment,
                     const ChildOutputFile& output) {
  return start(command, environment, output, output);
}

int ChildTree::start(const Command& command, const std::vector<EnvironmentVariable>& environment,
                     const ChildOutputFile& output, const ChildOutputFile& errors) {
  if (!impl_ || impl_->pid != 0 || !output.valid() || !errors.valid()) return kErrorInvalidParameter;
  std::vector<std::string> entries = childEnvironment(environment);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(&entry[0]);
  envp.push_back(nullptr);

  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), output.fd_, 1);
  posix_spawn_file_actions_adddup2(actions.get(), errors.fd_, 2);
  SpawnAttributes attributes;
  posix_spawnattr_setpgroup(attributes.get(), 0);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP);

  // Listed in the same step as started: the program's end cannot slip between.
  LiveGroups& live = liveGroups();
  std::lock_guard<std::mutex> lock(live.mutex);
  if (live.closed) return kErrorShutdownInProgress;
  pid_t pid = 0;
  const int spawnError = spawn(command, actions, attributes, pid, envp.data());
  if (spawnError != 0) return errorFromErrno(spawnError);
  live.groups.insert(pid);
  impl_->pid = pid;
  return kSuccess;
}

bool ChildTree::started() const { return impl_ && impl_->pid != 0; }

// WNOWAIT leaves the ended child unreaped: its id stays reserved for the
// group until the destructor has ended the rest of the tree.
ChildTree::State ChildTree::check(int& systemError) {
  systemError = 0;
  if (!started()) {
    systemError = kErrorInvalidParameter;
    return State::CheckFailed;
  }
  if (impl_->ended) return State::Ended;
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(impl_->pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) {
      systemError = errorFromErrno(errno);
      return State::CheckFailed;
    }
  }
  if (info.si_pid == 0) return State::Running;
  impl_->ended = true;
  impl_->status = info.si_code == CLD_EXITED ? (info.si_status & 0xFF) : -1;
  return State::Ended;
}

int ChildTree::exitStatus() const { return impl_ ? impl_->status : -1; }

int ChildTree::endTree() {
  if (!started()) return kErrorInvalidParameter;
  if (::kill(-impl_->pid, SIGKILL) == 0 || errno == ESRCH) return kSuccess;
  return errorFromErrno(errno);
}

unsigned long ChildTree::processId() const { return impl_ ? static_cast<unsigned long>(impl_->pid) : 0; }
unsigned long ChildTree::threadId() const { return processId(); }
uint64_t ChildTree::handleValue() const { return processId(); }

bool hasProcessEnded(unsigned long processId) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(processId), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return true;
  }
  return info.si_pid != 0;
}

void endChildTreesAtExit() {
  LiveGroups& live = liveGroups();
  std::lock_guard<std::mutex> lock(live.mutex);
  live.closed = true;
  for (const pid_t group : live.groups) ::kill(-group, SIGKILL);
}

}  // namespace plat
