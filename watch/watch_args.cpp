#include "watch/watch_args.h"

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

std::string upperAscii(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

RunWord runWordOf(const std::string& upperWord) {
  for (const WordRow& row : kRunWords) {
    if (upperWord == row.word) return row.meaning;
  }
  return RunWord::Invalid;
}

std::vector<std::string> runLogCandidates(const std::vector<std::string>& args) {
  // The weekly run keeps a log of its own, but only a well-formed command
  // line is a weekly run: a wrong argument count goes to the default log.
  if (args.size() == 1 && upperAscii(args[0]) == "WEEKLY") return {kWeeklyRunLog};
  return {kDefaultRunLog, kFallbackRunLog};
}

}  // namespace watch
