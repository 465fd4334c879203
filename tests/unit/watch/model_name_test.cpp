/*
 * Checks findPrimaryFruQuery, which parses a FRU list answer as JSON and builds a "fruid=<n>"
 * query from the first entry whose description contains "Primary FRU" exactly as written. On
 * success it returns true with the query filled. On a parse error, a wrong type or an empty list
 * it returns false, logging at most one WARN line that names the problem and, for an entry, its
 * index. The walk ends at the first malformed entry, even when a later entry would match.
 */
#include "watch/model_name.h"

#include <gtest/gtest.h>

#include "common/run_log_capture.h"

namespace {

TEST(PrimaryFru, TheFirstEntryMentioningPrimaryFruGivesTheQuery) {
  const struct {
    const char* answer;
    const char* query;
  } cases[] = {
      {R"({"frulist":[{"fruid":0,"description":"Chassis"},{"fruid":3,"description":"Board Primary FRU x"}]})",
       "fruid=3"},
      {R"({"frulist":[{"fruid":7,"description":"Primary FRU"},{"fruid":8,"description":"Primary FRU"}]})",
       "fruid=7"},
      {R"({"frulist":[{"fruid":-2,"description":"the Primary FRU"}]})", "fruid=-2"},
  };
  for (const auto& c : cases) {
    qaro_test::RunLogCapture log;
    std::string query;
    // The query comes back only through the out parameter; a negative fruid goes into it
    // unchanged.
    EXPECT_TRUE(watch::findPrimaryFruQuery(c.answer, query)) << c.answer;
    EXPECT_EQ(query, c.query);
  }
}

TEST(PrimaryFru, AnswersWithoutAUsablePrimaryFruFailWithTheirWarning) {
  const struct {
    const char* answer;
    const char* warning;  // "" when no warning of its own precedes the final one
  } cases[] = {
      {"{\"frulist\":", "WARN info-fru-list : json parse error may occured at list!! msg: "},
      {"{}", "WARN frulist is not array!!"},
      {"null", "WARN frulist is not array!!"},
      {R"({"frulist":{"a":1}})", "WARN frulist is not array!!"},
      {R"({"frulist":[]})", "WARN frulist is empty!!"},
      {R"([1,2])", "WARN info-fru-list answer is not object!!"},
      {R"({"frulist":[{"description":5},{"fruid":1,"description":"Primary FRU"}]})",
       "WARN description is not string!! i = 0"},
      {R"({"frulist":[{"fruid":1,"description":"primary fru"}]})", ""},
      {R"({"frulist":[{"fruid":3.0,"description":"Primary FRU"}]})", "WARN fruid is not number_integer!! i = 0"},
      {R"({"frulist":[{"fruid":0,"description":"x"},{"fruid":"3","description":"Primary FRU"}]})",
       "WARN fruid is not number_integer!! i = 1"},
      {R"({"frulist":[7]})", "WARN frulist entry is not object!! i = 0"},
      // A null entry reads as an empty object: no description, the walk ends.
      {R"({"frulist":[null,{"fruid":2,"description":"Primary FRU"}]})", "WARN description is not string!! i = 0"},
  };
  // A lowercase "primary fru" is just no match, so that case fails without any warning line.
  for (const auto& c : cases) {
    qaro_test::RunLogCapture log;
    std::string query;
    EXPECT_FALSE(watch::findPrimaryFruQuery(c.answer, query)) << c.answer;
    const auto lines = log.lines();
    if (std::string(c.warning).empty()) {
      EXPECT_TRUE(lines.empty()) << c.answer;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.answer;
      // Only a prefix is compared, because the parse error line ends with the parser's own
      // message.
      EXPECT_EQ(lines[0].substr(0, std::string(c.warning).size()), c.warning) << c.answer;
    }
  }
}

}  // namespace
