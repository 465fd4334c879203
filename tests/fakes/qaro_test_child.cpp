// A child program for the runner tests: prints its arguments, one per line
// between '[' and ']', then ends with the status it was told.
//   qaro_test_child [--exit=N] [--sleep-ms=N] [--crlf] [--long=N]
//                   [--stderr=TEXT] [--read-stdin] [--touch=PATH] [--] args...
// --stderr writes TEXT and a line end on standard error; --read-stdin reads
// standard input to its end and prints "<stdin N>" with the byte count;
// --touch makes an empty file (a sign that the child ran, for detached starts).
// Options act in the order given.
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
    else if (a.rfind("--stderr=", 0) == 0) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s%s", a.c_str() + 9, lineEnd);
      std::fflush(stderr);
    } else if (a == "--read-stdin") {
      size_t count = 0;
      while (std::getchar() != EOF) ++count;
      std::printf("<stdin %s>%s", std::to_string(count).c_str(), lineEnd);
    } else if (a.rfind("--touch=", 0) == 0) {
      if (std::FILE* marker = std::fopen(a.c_str() + 8, "w")) std::fclose(marker);
    } else if (a.rfind("--long=", 0) == 0) std::printf("%s%s", std::string(std::atoi(a.c_str() + 7), 'x').c_str(), lineEnd);
    else break;
  }
  for (; i < args.size(); ++i) std::printf("[%s]%s", args[i].c_str(), lineEnd);
  std::fflush(stdout);
  return exitStatus;
}
