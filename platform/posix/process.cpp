// POSIX stand-in for starting programs: posix_spawn with the argv as is, no
// shell anywhere. Windows program names map onto the stand-ins' names:
// backslashes become '/', a trailing ".exe" goes, and a batch file runs as
// "sh NAME.BAT" (the stand-in batch files are shell scripts).
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "../portable/line_ends.h"
#include "plat/errors.h"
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
int spawn(const Command& command, FileActions& actions, SpawnAttributes& attributes, pid_t& pid) {
  if (unsafeBatchWordPosition(command) >= 0) return EINVAL;
  std::vector<std::string> argv = posixArgv(command);
  std::vector<char*> pointers;
  for (std::string& word : argv) pointers.push_back(&word[0]);
  pointers.push_back(nullptr);
  closeInheritedDescriptors(actions);
  // A name without a slash is searched on PATH, as Windows finds "cmd.exe".
  const bool search = argv[0].find('/') == std::string::npos;
  return search ? posix_spawnp(&pid, pointers[0], actions.get(), attributes.get(), pointers.data(), environ)
                : posix_spawn(&pid, pointers[0], actions.get(), attributes.get(), pointers.data(), environ);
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

}  // namespace plat
