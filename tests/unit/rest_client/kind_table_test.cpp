// The processing-kind table and the argument patterns.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "rest_client/arguments.h"
#include "rest_client/kind_table.h"

namespace rest {
namespace {

TEST(KindTable, HasTheFortyThreeKindsOnce) {
  // Forty-three entries, and the set of their names is as large, so no name occurs twice.
  EXPECT_EQ(kRestKindCount, 43u);
  std::set<std::string> names;
  for (const RestKind& kind : kWatchRestApiList) names.insert(kind.name);
  EXPECT_EQ(names.size(), 43u);
}

// A kind is a result kind exactly when its name ends in "_result", and then its pattern is 5; the
// name without the suffix must be a pattern-3 kind with the same subPath. There are 17 such pairs.
TEST(KindTable, ResultKindsShareTheirPlainKindsPath) {
  int resultKinds = 0;
  for (const RestKind& kind : kWatchRestApiList) {
    const std::string name = kind.name;
    // Requiring more than seven characters keeps the compare in range and leaves out a bare
    // "_result".
    const bool isResult = name.size() > 7 && name.compare(name.size() - 7, 7, "_result") == 0;
    EXPECT_EQ(isResult, kind.pattern == 5) << name;
    if (!isResult) continue;
    ++resultKinds;
    // Removing the seven-character suffix turns "res-cpu_result" into "res-cpu".
    const RestKind* plain = findRestKind(name.substr(0, name.size() - 7));
    ASSERT_NE(plain, nullptr) << name;
    EXPECT_STREQ(plain->subPath, kind.subPath);
    EXPECT_EQ(plain->pattern, 3);
  }
  EXPECT_EQ(resultKinds, 17);
}

// Lookup is case-sensitive and does no trimming, and the empty name matches nothing.
TEST(KindTable, LookupIsExact) {
  EXPECT_NE(findRestKind("login"), nullptr);
  EXPECT_EQ(findRestKind("LOGIN"), nullptr);
  EXPECT_EQ(findRestKind("login "), nullptr);
  EXPECT_EQ(findRestKind(""), nullptr);
}

// Each kind here maps to the "curr" or "temp" directory; the name part is the kind name without
// "_result", or the whole name for kinds without the suffix, such as info-model-name and info-fru.
TEST(KindTable, ResultDirectories) {
  const struct {
    const char* kind;
    const char* directory;
    const char* namePart;
  } cases[] = {
      {"info-raid-bmc_result", "curr", "info-raid-bmc"}, {"info-raid-ilo_result", "curr", "info-raid-ilo"},
      {"log-sel_result", "curr", "log-sel"},             {"log-iml_result", "curr", "log-iml"},
      {"info-model-name", "curr", "info-model-name"},   {"info-fru", "curr", "info-fru"},
      {"info-raid-ilo2_result", "temp", "info-raid-ilo2"}, {"res-cpu_result", "temp", "res-cpu"},
      {"hw-current-bmc_result", "temp", "hw-current-bmc"},
  };
  for (const auto& c : cases) {
    const RestKind* kind = findRestKind(c.kind);
    ASSERT_NE(kind, nullptr);
    EXPECT_STREQ(resultDirectoryName(*kind), c.directory) << c.kind;
    EXPECT_EQ(resultNamePart(*kind), c.namePart);
  }
}

// Builds an argument list whose first word is the program path, followed by the given words.
std::vector<std::string> words(std::initializer_list<const char*> list) {
  std::vector<std::string> out = {"bin\\rest\\mgr_rest_collect.exe"};
  for (const char* w : list) out.push_back(w);
  return out;
}

// With only the program word, the usage text names the program as given. An unknown kind,
// differing only in case or by a trailing space, is echoed back unchanged. Too few words gives the
// kind followed by every word its pattern needs, from two for login up to seven for result kinds,
// with info-fru adding a query-string.
TEST(Arguments, EarlyEnds) {
  const struct {
    std::vector<std::string> words;
    const char* message;
  } cases[] = {
      {{"prog/path"},
       "Usage : prog/path processing_kind port_number http_or_https [session_id] [guid] [job_id] [start_time] [count]"},
      {words({"LOGIN", "80", "0"}), "Invalit processing_kind : LOGIN"},
      {words({"login ", "80", "0"}), "Invalit processing_kind : login "},
      {words({"login", "80"}), "login needs port_number http_or_https"},
      {words({"list", "80", "0"}), "list needs port_number http_or_https session_id"},
      {words({"settings", "80", "0", "s"}), "settings needs port_number http_or_https session_id guid"},
      {words({"status", "80", "0", "s"}), "status needs port_number http_or_https session_id job_id"},
      {words({"res-cpu_result", "80", "0", "s", "g", "j", "t"}),
       "res-cpu_result needs port_number http_or_https session_id guid job_id start_time count"},
      {words({"info-model-name", "80", "0", "s", "g", "t"}),
       "info-model-name needs port_number http_or_https session_id guid start_time count"},
      {words({"info-fru", "80", "0", "s", "g", "fruid=1", "t"}),
       "info-fru needs port_number http_or_https session_id guid query-string start_time count"},
  };
  for (const auto& c : cases) {
    RunPlan plan;
    std::string message;
    // The expected message labels the case so a failure shows which pattern it came from.
    EXPECT_EQ(readArguments(c.words, plan, message), ArgumentsResult::EarlyEnd) << c.message;
    EXPECT_EQ(message, c.message);
  }
}

// The path is the kind's sub-path with values set in: the guid after settings, the job after
// status, the job before "/result" for result kinds, and "?" plus the query for info-fru. Words
// beyond the pattern are ignored, login reports no session, and an empty session word still counts
// as a session.
TEST(Arguments, PatternsFillTheRunValues) {
  const struct {
    std::vector<std::string> words;
    const char* path;
    bool hasSession;
    const char* guid;
    const char* startTime;
    const char* count;
    const char* namePart;
  } cases[] = {
      {words({"login", "8080", "0", "ignored"}), "/plaxor/api/login-session", false, "", "", "", ""},
      {words({"list", "8080", "0", "S"}), "/plaxor/api/components", true, "", "", "", ""},
      {words({"settings", "8080", "0", "S", "G"}), "/plaxor/api/components/server/connection-settings/G", true, "",
       "", "", ""},
      {words({"status", "8080", "0", "S", "J"}), "/plaxor/api/job/J", true, "", "", "", ""},
      {words({"res-cpu_result", "8080", "0", "S", "G", "J", "T", "3", "extra"}),
       "/plaxor/api/components/server/resources/cpu/J/result", true, "G", "T", "3", "res-cpu"},
      {words({"info-model-name", "8080", "0", "S", "G", "T", "1"}), "/plaxor/api/components/server/hw/G", true, "G",
       "T", "1", "info-model-name"},
      {words({"info-fru", "8080", "0", "S", "G", "fruid=2", "T", "1"}), "/plaxor/api/components/server/fru/G?fruid=2",
       true, "G", "T", "1", "info-fru"},
      {words({"list", "8080", "0", ""}), "/plaxor/api/components", true, "", "", "", ""},
  };
  for (const auto& c : cases) {
    RunPlan plan;
    std::string message;
    ASSERT_EQ(readArguments(c.words, plan, message), ArgumentsResult::Run) << c.path;
    EXPECT_EQ(plan.path, c.path);
    EXPECT_EQ(plan.hasSession, c.hasSession);
    EXPECT_EQ(plan.guid, c.guid);
    EXPECT_EQ(plan.startTime, c.startTime);
    EXPECT_EQ(plan.count, c.count);
    EXPECT_EQ(plan.namePart, c.namePart);
  }
}

// Only the exact word "0" selects HTTP; empty, "00", a leading space or any other word selects
// HTTPS.
TEST(Arguments, OnlyZeroSelectsHttp) {
  const struct {
    const char* flag;
    bool https;
  } cases[] = {{"0", false}, {"1", true}, {"2", true}, {"", true}, {"00", true}, {"https", true}, {" 0", true}};
  for (const auto& c : cases) {
    RunPlan plan;
    std::string message;
    ASSERT_EQ(readArguments(words({"list", "1", c.flag, "S"}), plan, message), ArgumentsResult::Run);
    EXPECT_EQ(plan.https, c.https) << '"' << c.flag << '"';
  }
}

// Refused, each with a message: a line break in the session word; and, in a guid, start_time or
// count, "." or "..", path separators, a drive colon, control bytes, any of <>"|?*, a trailing dot
// or space, or a device name in any case with or without an extension (COM or LPT with a digit or
// a superscript digit, CONIN$, CONOUT$). The last three cases refuse an empty guid.
TEST(Arguments, RefusesWordsThatWouldEscape) {
  const std::vector<std::string> refused[] = {
      words({"list", "1", "0", "S\r\nX-Injected: 1"}),
      words({"list", "1", "0", "S\n"}),
      words({"res-cpu_result", "1", "0", "S", "..", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", ".", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "a\\b", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "a/b", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "C:", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "G", "J", "..\\..\\x", "1"}),
      words({"info-model-name", "1", "0", "S", "G", "T", "1/2"}),
      words({"info-fru", "1", "0", "S", "G", "q", "T", "a\tb"}),
      words({"res-cpu_result", "1", "0", "S", "G.", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "G ", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "nul", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "Com1.txt", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "LPT9", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "COM0", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "lpt0.log", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "COM\xC2\xB9", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "com\xC2\xB2.txt", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "Lpt\xC2\xB3 .x", "J", "T", "1"}),
      words({"info-model-name", "1", "0", "S", "G", "T", "LPT\xC2\xB9"}),
      // The console's devices, in any case, with an extension or not.
      words({"res-cpu_result", "1", "0", "S", "CONIN$", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "conout$", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "CoNiN$.log", "J", "T", "1"}),
      words({"log-sel_result", "1", "0", "S", "G", "J", "CONOUT$ .x", "1"}),
      words({"info-fru", "1", "0", "S", "G", "q", "T", "conin$"}),
      // Characters Windows allows in no name.
      words({"res-cpu_result", "1", "0", "S", "a<b", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "a>b", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "a\"b", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "a|b", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "a?b", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "*", "J", "T", "1"}),
      words({"log-sel_result", "1", "0", "S", "G", "J", "T?", "1"}),
      words({"info-model-name", "1", "0", "S", "G", "T", "1*"}),
      words({"res-cpu_result", "1", "0", "S", "a\x01", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "G", "J", "\x1F", "1"}),
      // An empty guid would put the file into curr or temp itself.
      words({"res-cpu_result", "1", "0", "S", "", "J", "T", "1"}),
      words({"info-model-name", "1", "0", "S", "", "T", "1"}),
      words({"info-fru", "1", "0", "S", "", "q", "T", "1"}),
  };
  // The NUL is placed by overwriting the session word with a three-byte string, since a const
  // char* in the initializer list would end at the NUL.
  std::vector<std::string> withZero = words({"status", "1", "0", "", "J"});
  withZero[4] = std::string("a\0b", 3);
  std::vector<std::vector<std::string>> all(std::begin(refused), std::end(refused));
  all.push_back(withZero);
  for (const auto& w : all) {
    RunPlan plan;
    std::string message;
    // For most cases w[4] is the session word, so the label shows it rather than the refused word.
    EXPECT_EQ(readArguments(w, plan, message), ArgumentsResult::Refused) << w[4];
    EXPECT_FALSE(message.empty());
  }
}

// Accepted: empty job, start_time and count when the guid is set; console names with more to them
// or without "$"; COM10, a bare LPT, a superscript four, and a superscript followed by a letter.
// Characters such as $#%&, and the query, job and settings guid words, are not judged as file
// names here.
TEST(Arguments, AcceptsEmptyAndOrdinaryWords) {
  const std::vector<std::string> accepted[] = {
      words({"res-cpu_result", "1", "0", "", "G", "", "", ""}),
      // Not devices: the console's names with more to them, or without "$".
      words({"res-cpu_result", "1", "0", "S", "CONIN", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "CONOUT$2", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "x.CONIN$", "J", "T", "1"}),
      // Characters Windows allows: the query text goes into the path, not a name.
      words({"res-cpu_result", "1", "0", "S", "g$#%&'()+,;=@[]^`{}~!", "J", "T", "1"}),
      words({"info-fru", "1", "0", "S", "G", "fruid=1&a=<b>|*?", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "0f1e-22", "J/..", "202401011200", "1"}),
      words({"settings", "1", "0", "S", "../x"}),  // not a file name: the path check of the request judges it
      words({"info-fru", "1", "0", "S", "G", "a/b", "T", "1"}),
      // Not devices: a number of two digits, no number, another superscript.
      words({"res-cpu_result", "1", "0", "S", "COM10", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "LPT", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "COM\xE2\x81\xB4", "J", "T", "1"}),
      words({"res-cpu_result", "1", "0", "S", "COM\xC2\xB9x", "J", "T", "1"}),
  };
  for (const auto& w : accepted) {
    RunPlan plan;
    std::string message;
    // The message is streamed so a wrongly refused word shows the reason it was given.
    EXPECT_EQ(readArguments(w, plan, message), ArgumentsResult::Run) << message;
  }
}

}  // namespace
}  // namespace rest
