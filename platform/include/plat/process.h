#pragma once
// Starting other programs. A command is a program plus a list of arguments;
// there is no shell between us and the child on either build.
// Windows: CreateProcessW with a command line quoted by the standard
// CommandLineToArgvW rules; batch files (".BAT", ".CMD") run through
// "cmd.exe /C", and since cmd cannot be escaped safely every word of a batch
// line must pass isSafeBatchWord, or nothing runs.
// POSIX: posix_spawn with the argv as is; "bin\\rest\\mgr_rest_collect.exe"
// runs as "bin/rest/mgr_rest_collect", and "NAME.BAT" as "sh NAME.BAT".
// A name without a slash is searched on PATH. Exit statuses are 0 to 255
// there, and a child ended by a signal gives -1.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct Command {
  std::string program;              // as the system writes it: "bin\\rest\\mgr_rest_collect.exe", "watch_check_log.BAT"
  std::vector<std::string> args;    // one element per argument, passed unchanged
};

// The Windows command line of a command, for running (Windows) and for log
// lines (both builds): "cmd.exe /C NAME.BAT a b" for batch files, else the
// program and its arguments quoted by the CommandLineToArgvW rules.
std::string windowsCommandLine(const Command& command);
// Quotes one argument by the CommandLineToArgvW rules ("" for an empty one).
std::string quoteWindowsArgument(const std::string& argument);
bool isBatchFile(const std::string& program);
// Letters, digits and . _ - \ / : { } only, or empty: what cmd passes to a
// batch file as one literal word.
bool isSafeBatchWord(const std::string& word);
// Which word of a batch-file command fails isSafeBatchWord: 0 the batch file
// itself, n the n-th argument; -1 when every word is safe or the program is
// not a batch file. The runners refuse such a command before anything runs,
// with the code 87 (invalid parameter).
int unsafeBatchWordPosition(const Command& command);

enum class ChildInput {
  Inherit,  // the child shares our standard input (console)
  Null,     // the child reads end of file: a question it asks fails at once
};

enum class ChildErrors {
  Inherit,  // the child's standard error goes to ours
  Capture,  // captured together with standard output
};

struct PipedRunOptions {
  ChildInput input = ChildInput::Inherit;
  ChildErrors errors = ChildErrors::Inherit;
};

// Why a piped run gave -1, for the caller's message.
struct PipeFailure {
  bool whileReading = false;  // false: the pipe or the process could not be made
  int systemError = 0;        // the Windows code (errno mapped on POSIX)
};

// Runs the command with its standard output on a pipe and waits for it.
// output receives everything written, CR LF turned into LF (as a text-mode
// read); after a read failure it keeps what arrived before. Returns the exit
// status; -1 when the pipe or the process could not be made or reading failed
// (failure then says which, and the code).
int runPiped(const Command& command, std::string& output, PipeFailure& failure,
             const PipedRunOptions& options = {});

// Runs the command with our console and standard handles and waits for it.
// Returns the exit status unchanged (on Windows the 32-bit exit code as an
// int, so 0xFFFFFFFF is -1). When the start failed, startError holds the
// system's code and the result is that code, never 0.
int runAndWait(const Command& command, int& startError);

// Starts the command detached, without a window and not waited for; it
// outlives this program. Returns true when started; else lastError holds the
// system's code (2 for a missing program).
bool startDetached(const Command& command, unsigned long& lastError);

// A variable given to one child only, on top of our own environment: ours is
// never changed, and a variable of ours with the same name (on Windows in any
// letter case) is replaced for that child.
struct EnvironmentVariable {
  std::string name;
  std::string value;
};

// The file that watched children (ChildTree) write their standard output and
// standard error to. We open it for reading and writing, shared for read,
// write and delete, and never inheritable: a child gets it only when it is
// started with it. Every child started with one file shares its position, so
// their texts follow each other in the order written.
// Windows: CreateFileW. POSIX: open with O_CLOEXEC, dup'ed onto 1 and 2.
class ChildOutputFile {
 public:
  ChildOutputFile() = default;
  ChildOutputFile(const ChildOutputFile&) = delete;
  ChildOutputFile& operator=(const ChildOutputFile&) = delete;
  ~ChildOutputFile();

  // Creates the file empty (an existing one is emptied). 0 or the system's
  // code (3 when its directory is missing).
  int create(const std::string& path);
  bool valid() const;
  // Appends the bytes from `from` up to `to` (the whole file by default) to
  // text with CR LF as LF (as a text-mode read). 0 or the system's code.
  int readText(std::string& text, uint64_t from = 0, uint64_t to = UINT64_MAX) const;
  // The file's size now: where what a child started next writes begins, as
  // the children share the file's position. 0 or the system's code.
  int size(uint64_t& bytes) const;
  void close();

 private:
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
  friend class ChildTree;
};

// A started child together with everything it starts (its tree), which is
// tested without waiting and ended as a whole. Nothing of the tree outlives
// the object: its end ends whatever of the tree still runs, and waits for
// the child itself to be gone.
// Windows: CreateProcessW with the handle list (the child inherits its three
// standard handles and nothing else), created suspended, put into a Job
// Object of its own that kills its processes when closed, then resumed; the
// tree is ended with TerminateJobObject. POSIX: posix_spawn into a process
// group of its own (the descriptors beyond 0-2 closed); the tree is ended with
// kill(-group, SIGKILL). The ended child is left unreaped until the object
// ends, so its group id cannot be taken by another process meanwhile.
class ChildTree {
 public:
  enum class State { Running, Ended, CheckFailed };

  ChildTree();
  ChildTree(ChildTree&&) noexcept;
  ChildTree& operator=(ChildTree&&) noexcept;
  ~ChildTree();

  // Starts the command with standard input NUL and standard output and error
  // to output; environment is added for this child only. 0 or the system's
  // code (2 for a missing program, 87 for an unsafe batch-file word).
  int start(const Command& command, const std::vector<EnvironmentVariable>& environment,
            const ChildOutputFile& output);
  // The same with standard error to a file of its own, so that the two
  // streams can be read apart.
  int start(const Command& command, const std::vector<EnvironmentVariable>& environment,
            const ChildOutputFile& output, const ChildOutputFile& errors);
  bool started() const;
  // Whether the child itself has ended, without waiting; CheckFailed with
  // systemError set when the system could not tell.
  State check(int& systemError);
  // The exit status once check has said Ended, as runAndWait gives it.
  int exitStatus() const;
  // Ends the child and everything it started. 0 or the system's code.
  int endTree();
  unsigned long processId() const;
  unsigned long threadId() const;  // the child's first thread (POSIX: its process id)
  uint64_t handleValue() const;    // the process handle as the system shows it (POSIX: the process id)

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether the process has ended as its parent sees it, which is what
// ChildTree::check sees: for tests that must not let time pass before a child
// is seen gone. POSIX: children of this process only; an id that is no child
// of ours (or no longer) counts as ended. Windows: its process object is
// signalled, or gone.
bool hasProcessEnded(unsigned long processId);

// Whether a process with this id is running, whoever started it; 0 and ids
// beyond the system's range name none. An ended child that its parent has not
// yet waited for still counts (POSIX), as does one that exited with 259
// (Windows): a caller that spares running processes spares those a while too.
// Windows: OpenProcess (query-limited access) and exit code STILL_ACTIVE, or access denied (it exists).
// POSIX: kill(pid, 0) succeeds, or fails with EPERM (it exists, another user's).
bool isProcessRunning(unsigned long processId);

// For a program about to end with std::_Exit while workers may still wait on
// children: ends the tree of every ChildTree still alive, and no new one
// starts afterwards. POSIX: kills their process groups. Windows: the end of
// the process closes every tree's Job Object, which ends the tree; this only
// stops new starts.
void endChildTreesAtExit();

}  // namespace plat
