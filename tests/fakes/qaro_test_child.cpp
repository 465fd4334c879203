// A child program for the runner tests: prints its arguments, one per line
// between '[' and ']', then ends with the status it was told.
//   qaro_test_child [options] [--] args...
// Options act in the order given:
//   --exit=N            the exit status
//   --sleep-ms=N        sleeps
//   --crlf              later lines end in CR LF
//   --long=N            prints a line of N 'x'
//   --stderr=TEXT       writes TEXT and a line end on standard error
//   --read-stdin        reads standard input to its end, prints "<stdin N>"
//   --touch=PATH        makes an empty file (a sign that the child ran)
//   --wait-file=PATH    waits until PATH exists
//   --pid-to=PATH       writes its process id and a line end to PATH (made
//                       whole under another name first, so a reader never
//                       sees a part)
//   --print=TEXT        prints TEXT without a line end
//   --env=NAME          prints "<NAME=value>", or "<NAME unset>"
//   --hold=NAME         takes the slot of the named semaphore NAME and keeps
//                       it until the process ends: a test that sees the slot
//                       free again (or, on Windows, the object gone) knows
//                       that this process is gone
//   --spawn=A,B,...     starts this program again with the arguments A B ...
//                       as a child of its own (same standard handles, same
//                       process tree), not waited for
//   --hang              sleeps until it is killed
//   --exit-with-tree=N  starts "--hold=N --touch=N.ready --hang" as a watched
//                       child tree (output to N.out), waits for N.ready, then
//                       ends at once as a program does (endChildTreesAtExit,
//                       std::_Exit): the tree must go with it
//   --attempts=DIR      per attempt: the rest of the arguments are groups of
//                       options separated by "--then"; the n-th start (counted
//                       by making DIR/attempt-n) runs the n-th group, starts
//                       beyond the last group run the last one
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "plat/environment.h"
#include "plat/named_semaphore.h"
#include "plat/process.h"
#include "plat/standard_error.h"

namespace {

constexpr const char* kSddl = "D:P(A;;GA;;;SY)(A;;GA;;;BA)";
constexpr uint64_t kHoldWaitMs = 60000;

using Args = std::vector<std::string>;

bool startsWith(const std::string& text, const char* prefix, std::string& rest) {
  const size_t length = std::strlen(prefix);
  if (text.compare(0, length, prefix) != 0) return false;
  rest = text.substr(length);
  return true;
}

[[noreturn]] void hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Kept until the process ends; never released by hand.
void hold(const std::string& name) {
  static std::vector<plat::NamedSemaphore> held;
  plat::SemaphoreCreateResult result;
  plat::NamedSemaphore semaphore = plat::NamedSemaphore::createOrOpen(name, kSddl, result);
  if (!semaphore.valid() || semaphore.wait(kHoldWaitMs) != 0) {
    std::fprintf(stderr, "qaro_test_child: cannot hold %s\n", name.c_str());
    std::exit(98);
  }
  held.push_back(std::move(semaphore));
}

void spawn(const std::string& self, const std::string& list) {
  Args args;
  size_t start = 0;
  for (;;) {
    const size_t comma = list.find(',', start);
    args.push_back(list.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::thread([self, args] {
    int startError = 0;
    plat::runAndWait(plat::Command{self, args}, startError);
  }).detach();
}

[[noreturn]] void exitWithTree(const std::string& self, const std::string& name) {
  plat::ChildOutputFile output;
  plat::ChildTree tree;
  if (output.create(name + ".out") != 0 ||
      tree.start(plat::Command{self, {"--hold=" + name, "--touch=" + name + ".ready", "--hang"}}, {}, output) != 0) {
    std::_Exit(97);
  }
  while (!std::filesystem::exists(name + ".ready")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::fflush(nullptr);
  plat::endChildTreesAtExit();
  std::_Exit(0);
}

// The group of options that this start runs.
Args attemptGroup(const std::string& dir, const Args& rest) {
  std::vector<Args> groups(1);
  for (const std::string& word : rest) {
    if (word == "--then") {
      groups.emplace_back();
    } else {
      groups.back().push_back(word);
    }
  }
  std::filesystem::create_directories(dir);
  size_t attempt = 1;
  while (!std::filesystem::create_directory(dir + "/attempt-" + std::to_string(attempt))) ++attempt;
  return groups[std::min(attempt, groups.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  plat::setStdoutBinary();
  plat::setStderrBinary();
  Args args = plat::utf8Arguments(argc, argv);
  const std::string self = args[0];
  int exitStatus = 0;
  const char* lineEnd = "\n";
  size_t i = 1;
  for (; i < args.size(); ++i) {
    const std::string a = args[i];
    std::string value;
    if (a == "--") { ++i; break; }
    if (startsWith(a, "--exit=", value)) exitStatus = std::atoi(value.c_str());
    else if (startsWith(a, "--sleep-ms=", value))
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(value.c_str())));
    else if (a == "--crlf") lineEnd = "\r\n";
    else if (startsWith(a, "--stderr=", value)) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s%s", value.c_str(), lineEnd);
      std::fflush(stderr);
    } else if (a == "--read-stdin") {
      size_t count = 0;
      while (std::getchar() != EOF) ++count;
      std::printf("<stdin %s>%s", std::to_string(count).c_str(), lineEnd);
    } else if (startsWith(a, "--touch=", value)) {
      if (std::FILE* marker = std::fopen(value.c_str(), "w")) std::fclose(marker);
    } else if (startsWith(a, "--pid-to=", value)) {
      if (std::FILE* file = std::fopen((value + ".part").c_str(), "w")) {
        std::fprintf(file, "%lu\n", plat::currentProcessId());
        std::fclose(file);
        std::filesystem::rename(value + ".part", value);
      }
    } else if (startsWith(a, "--wait-file=", value)) {
      while (!std::filesystem::exists(value)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } else if (startsWith(a, "--long=", value)) {
      std::printf("%s%s", std::string(std::atoi(value.c_str()), 'x').c_str(), lineEnd);
    } else if (startsWith(a, "--print=", value)) {
      std::printf("%s", value.c_str());
    } else if (startsWith(a, "--env=", value)) {
      std::string content;
      const bool set = plat::getEnvironment(value, content);
      std::printf("<%s%s>%s", value.c_str(), set ? ("=" + content).c_str() : " unset", lineEnd);
    } else if (startsWith(a, "--hold=", value)) {
      hold(value);
    } else if (startsWith(a, "--spawn=", value)) {
      spawn(self, value);
    } else if (a == "--hang") {
      std::fflush(stdout);
      hang();
    } else if (startsWith(a, "--exit-with-tree=", value)) {
      exitWithTree(self, value);
    } else if (startsWith(a, "--attempts=", value)) {
      Args chosen = attemptGroup(value, Args(args.begin() + static_cast<long>(i) + 1, args.end()));
      args.resize(i + 1);
      args.insert(args.end(), chosen.begin(), chosen.end());
    } else break;
    std::fflush(stdout);
  }
  for (; i < args.size(); ++i) std::printf("[%s]%s", args[i].c_str(), lineEnd);
  std::fflush(stdout);
  return exitStatus;
}
