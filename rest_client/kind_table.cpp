/*
 * Looks up rows of the kind and argument-pattern tables and derives where a kind's result file
 * goes and what it is called. Both lookups scan their table from the top, so the first matching
 * row wins.
 */
#include "rest_client/kind_table.h"

#include <cstring>

namespace rest {

namespace {

constexpr const char* kResultSuffix = "_result";

// The result kinds whose answers are kept in "curr"; every other result kind
// (pattern 5) writes below "temp". Patterns 6 and 7 always write to "curr".
constexpr const char* kCurrResultKinds[] = {
    "info-raid-bmc_result",
    "info-raid-ilo_result",
    "log-sel_result",
    "log-iml_result",
};

bool endsWith(const std::string& text, const char* suffix) {
  const size_t length = std::strlen(suffix);
  // The size test comes first so that text.size() - length cannot wrap around below zero.
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

}  // namespace

const RestKind* findRestKind(const std::string& name) {
  for (const RestKind& kind : kWatchRestApiList) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

const ArgumentPattern& argumentPattern(int pattern) {
  for (const ArgumentPattern& row : kArgumentPatterns) {
    if (row.pattern == pattern) return row;
  }
  // A pattern number found in no row falls back to the first row, pattern 1.
  return kArgumentPatterns[0];
}

const char* methodName(Method method) {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Post: return "POST";
    case Method::Delete: return "DELETE";
  }
  // Reached only by a value outside the three named methods; it is sent as GET.
  return "GET";
}

const char* resultDirectoryName(const RestKind& kind) {
  if (kind.pattern != 5) return "curr";
  for (const char* name : kCurrResultKinds) {
    if (std::strcmp(name, kind.name) == 0) return "curr";
  }
  return "temp";
}

std::string resultNamePart(const RestKind& kind) {
  std::string name = kind.name;
  // For example, "log-sel_result" gives "log-sel", while a name without the suffix stays whole.
  if (endsWith(name, kResultSuffix)) name.resize(name.size() - std::strlen(kResultSuffix));
  return name;
}

}  // namespace rest
