#include "watch/watch_args.h"

#include "common/ascii_case.h"

namespace watch {

namespace {

struct WordRow {
  const char* word;
  RunWord meaning;
};

constexpr WordRow kRunWords[] = {
    {"HELP", RunWord::Help},
    {"CHKCFG", RunWord::CheckConfig},
    {"HOURLY", RunWord::Hourly},
    {"WEEKLY", RunWord::Weekly},
};

}  // namespace

RunWord runWordOf(const std::string& upperWord) {
  for (const WordRow& row : kRunWords) {
    if (upperWord == row.word) return row.meaning;
  }
  return RunWord::Invalid;
}

std::vector<std::string> runLogCandidates(const std::vector<std::string>& args) {
  // The weekly run keeps a log of its own, but only a well-formed command
  // line is a weekly run: a wrong argument count goes to the default log.
  if (args.size() == 1 && com::upperAscii(args[0]) == "WEEKLY") return {kWeeklyRunLog};
  return {kDefaultRunLog, kFallbackRunLog};
}

}  // namespace watch
