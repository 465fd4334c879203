// A child program for the runner tests: prints its arguments, one per line
// between '[' and ']', then ends with the status it was told.
//   qaro_test_child [--exit=N] [--sleep-ms=N] [--crlf] [--long=N] [--] args...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "plat/environment.h"

int main(int argc, char** argv) {
  plat::setStdoutBinary();
  const auto args = plat::utf8Arguments(argc, argv);
  int exitStatus = 0;
  const char* lineEnd = "\n";
  size_t i = 1;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") { ++i; break; }
    if (a.rfind("--exit=", 0) == 0) exitStatus = std::atoi(a.c_str() + 7);
    else if (a.rfind("--sleep-ms=", 0) == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(a.c_str() + 11)));
    else if (a == "--crlf") lineEnd = "\r\n";
    else if (a.rfind("--long=", 0) == 0) std::printf("%s%s", std::string(std::atoi(a.c_str() + 7), 'x').c_str(), lineEnd);
    else break;
  }
  for (; i < args.size(); ++i) std::printf("[%s]%s", args[i].c_str(), lineEnd);
  std::fflush(stdout);
  return exitStatus;
}
