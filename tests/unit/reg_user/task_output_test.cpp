/*
 * Tests the marker constants and the two task_output helpers. holdsMarker is a plain byte search
 * for a marker anywhere in SCHTASKS output. extractStartTime takes the first line that carries the
 * start-time label and drops every copy of that label and every blank. It returns 0 with the
 * remaining time, or 1 when no usable time remains. The listings are built from raw code-page
 * bytes, so every comparison is byte for byte.
 */
#include "reg_user/task_output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using reg_user::extractStartTime;
using reg_user::holdsMarker;

// The labels and words of a Japanese listing, in code page 932.
const std::string kStartTimeLabel = "\x8A\x4A\x8E\x6E\x8E\x9E\x8D\x8F:";  // 開始時刻:
// Two other labels of the same listing, placed before the start-time label to show that only the
// exact label is taken.
const std::string kStartInLabel = "\x8A\x4A\x8E\x6E:";                     // 開始:
const std::string kNextRunLabel = "\x8E\x9F\x89\xF1\x82\xCC\x8E\xC0\x8D\x73\x8E\x9E\x8D\x8F:";  // 次回の実行時刻:

// Comparing to byte literals pins the constants to code page 932, whatever encoding the tool's
// source is saved in.
TEST(Markers, AreTheCodePage932BytesOfTheirTexts) {
  EXPECT_EQ(std::string(reg_user::kErrorMarker), "\x83\x47\x83\x89\x81\x5B:");   // エラー:
  EXPECT_EQ(std::string(reg_user::kWarningMarker), "\x8C\x78\x8D\x90:");          // 警告:
  EXPECT_EQ(std::string(reg_user::kStartTimeMarker), kStartTimeLabel);
}

// The marker counts anywhere in the output, at a line start or in the middle of text, but text
// with different bytes never matches.
TEST(Markers, AreFoundAnywhereInTheOutput) {
  const std::string error = reg_user::kErrorMarker;
  EXPECT_TRUE(holdsMarker("\n" + error + " x\n", reg_user::kErrorMarker));
  EXPECT_TRUE(holdsMarker("abc" + error, reg_user::kErrorMarker));
  EXPECT_FALSE(holdsMarker("ERROR: The system cannot find the file specified.\n", reg_user::kErrorMarker));
  // The text in UTF-8 is not the marker.
  EXPECT_FALSE(holdsMarker("エラー: x\n", reg_user::kErrorMarker));
}

// result is 0 when a start time is found and 1 when not; startTime is checked only for 0.
struct StartTimeCase {
  const char* name;
  std::string listing;
  int result;
  std::string startTime;
};

// Blanks are removed everywhere, not only at the ends ("3 : 00 : 00" gives "3:00:00"); a second
// copy of the label on the line is dropped too, leaving "3:00"; whatever remains must be digits
// and colons only, so "N/A", "::" and "&calc" fail.
const StartTimeCase kStartTimeCases[] = {
    {"PaddedValue", "\nTaskName: x\n" + kStartTimeLabel + "                             3:00:00\n", 0, "3:00:00"},
    {"OtherTimeLabelsAreNotIt",
     kNextRunLabel + "  2025/01/02 4:00:00\n" + kStartInLabel + "  N/A\n" + kStartTimeLabel + " 23:30:00\n", 0,
     "23:30:00"},
    {"FirstLineWins", kStartTimeLabel + " 1:15:00\n" + kStartTimeLabel + " 2:00:00\n", 0, "1:15:00"},
    {"LastLineWithoutLineFeed", "a\n\n" + kStartTimeLabel + " 05:45", 0, "05:45"},
    {"BlanksInsideGo", kStartTimeLabel + " 3 : 00 : 00\n", 0, "3:00:00"},
    {"EveryCopyOfTheLabelGoes", kStartTimeLabel + " 3:00" + kStartTimeLabel + "\n", 0, "3:00"},
    {"NoStartTimeLine", "\nTaskName: x\n" + kNextRunLabel + " 3:00:00\n", 1, ""},
    {"EnglishListing", "Start Time:                           3:00:00\n", 1, ""},
    {"NothingLeft", kStartTimeLabel + "      \n", 1, ""},
    {"NotApplicable", kStartTimeLabel + "   N/A\n", 1, ""},
    // A tab stays, a CR that came without its LF stays: neither is a time.
    {"TabStays", kStartTimeLabel + "\t3:00:00\n", 1, ""},
    {"LoneCarriageReturn", kStartTimeLabel + " 3:00:00\r\n", 1, ""},
    {"NotATimeOfDay", kStartTimeLabel + " 3:00:00&calc\n", 1, ""},
    {"NoDigits", kStartTimeLabel + " ::\n", 1, ""},
    {"Empty", "", 1, ""},
};

// Lets gtest name the failing case instead of dumping the listing bytes.
void PrintTo(const StartTimeCase& c, std::ostream* os) { *os << c.name; }

class ExtractStartTime : public ::testing::TestWithParam<StartTimeCase> {};

TEST_P(ExtractStartTime, TakesTheFirstStartTimeLine) {
  const StartTimeCase& c = GetParam();
  // The preset value proves that a failed extraction leaves the output untouched.
  std::string startTime = "unchanged";
  EXPECT_EQ(extractStartTime(c.listing, startTime), c.result);
  EXPECT_EQ(startTime, c.result == 0 ? c.startTime : "unchanged");
}

INSTANTIATE_TEST_SUITE_P(Table, ExtractStartTime, ::testing::ValuesIn(kStartTimeCases),
                         [](const ::testing::TestParamInfo<StartTimeCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
