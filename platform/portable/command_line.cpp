// The Windows form of a command: for CreateProcessW on Windows, and for the
// log lines of both builds, so the logs read the same everywhere.
#include <cctype>
#include <string>

#include "plat/process.h"

namespace plat {

namespace {

bool needsQuotes(const std::string& argument) {
  return argument.empty() || argument.find_first_of(" \t\n\v\"") != std::string::npos;
}

bool endsWithIgnoringCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    const unsigned char a = static_cast<unsigned char>(text[text.size() - suffix.size() + i]);
    if (std::tolower(a) != std::tolower(static_cast<unsigned char>(suffix[i]))) return false;
  }
  return true;
}

}  // namespace

// CommandLineToArgvW reads a backslash literally unless a run of backslashes
// ends at a double quote: then each pair is one backslash, and an odd one
// left over makes the quote literal. So inside quotes every run of
// backslashes before a quote (or before the closing quote) is doubled, and a
// quote gets one more backslash. Words without blanks or quotes stay as they
// are. Pairs (input -> output):
//   hello              -> hello
//   hello world        -> "hello world"
//   (empty)            -> ""
//   hello"world        -> "hello\"world"
//   hello""world       -> "hello\"\"world"
//   hello\world        -> hello\world
//   hello\\world       -> hello\\world
//   hello\"world       -> "hello\\\"world"
//   hello\\"world      -> "hello\\\\\"world"
//   hello world\       -> "hello world\\"
//   a&b|c^d %PATH% !x! -> "a&b|c^d %PATH% !x!"
std::string quoteWindowsArgument(const std::string& argument) {
  if (!needsQuotes(argument)) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

// Windows drops trailing dots and blanks from a file name, so "x.bat." and
// "x.bat " are batch files too; CreateProcess would run them through cmd
// with none of our checks if they were taken for programs.
bool isBatchFile(const std::string& program) {
  const size_t end = program.find_last_not_of(". ");
  if (end == std::string::npos) return false;
  const std::string name = program.substr(0, end + 1);
  return endsWithIgnoringCase(name, ".bat") || endsWithIgnoringCase(name, ".cmd");
}

bool isSafeBatchWord(const std::string& word) {
  for (char c : word) {
    const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && std::string(".-_\\/:{}").find(c) == std::string::npos) return false;
  }
  return true;
}

int unsafeBatchWordPosition(const Command& command) {
  if (!isBatchFile(command.program)) return -1;
  if (command.program.empty() || !isSafeBatchWord(command.program)) return 0;
  for (size_t i = 0; i < command.args.size(); ++i) {
    if (!isSafeBatchWord(command.args[i])) return static_cast<int>(i + 1);
  }
  return -1;
}

// A batch line holds only words that passed isSafeBatchWord, so none needs
// quoting but the empty one; cmd hands "" to the batch file as its argument.
std::string windowsCommandLine(const Command& command) {
  const bool batch = isBatchFile(command.program);
  std::string line = batch ? "cmd.exe /C " + command.program : quoteWindowsArgument(command.program);
  for (const std::string& argument : command.args) {
    line += ' ';
    line += quoteWindowsArgument(argument);
  }
  return line;
}

}  // namespace plat
