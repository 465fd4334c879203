/*
 * Checks the gather tool's usage text byte for byte, and checks how it finds a help word among the
 * command-line arguments. The usage text is compared as raw code page 932 bytes built from hex, so
 * the source file's own encoding plays no part. The help-word suite runs one table of argument
 * lists through gather::hasHelpWord.
 */
#include "watch_gather/gather_usage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.h"

namespace {

// Turns each pair of hex digits into one byte; with an odd length the last lone digit is dropped,
// because the loop needs i + 1 < size. Example: "8349" gives the two bytes 0x83 0x49.
std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

TEST(GatherUsage, CodePage932LinesWithCrLf) {
  // The Japanese lines as code page 932 encodes them.
  const std::string purpose = fromHex(
      "92b78afa8efb8f57838d834f8366815b835e82f08efb8f5782b5814182bb82ea82dc82c582c98efb8f5782b382ea82bd838d834f83"
      "66815b835e82f092ca95f1977082c988b38f6b82b582dc82b78142");
  const std::string noOptions = fromHex("8349837683568387839382cd82a082e882dc82b982f18142");
  // Each line ends in CRLF, and the line after the variable name holds a single blank before its
  // CRLF.
  EXPECT_EQ(gather::usageText(), purpose + "\r\nQARO_WATCH_GATHER\r\n \r\n" + noOptions + "\r\n");
}

// name becomes the test-name suffix through CaseName, and help is the result hasHelpWord must
// give.
struct HelpCase {
  const char* name;
  std::vector<std::string> args;
  bool help;
};

class GatherHelpWord : public ::testing::TestWithParam<HelpCase> {};

TEST_P(GatherHelpWord, AnyPositionAnyCaseWholeWord) {
  EXPECT_EQ(gather::hasHelpWord(GetParam().args), GetParam().help);
}

// A case is true only when some argument equals HELP as a whole word, in any ASCII case and at any
// position; a trailing blank, a prefix or an extra letter makes it false.
INSTANTIATE_TEST_SUITE_P(Words, GatherHelpWord,
                         ::testing::Values(HelpCase{"Upper", {"HELP"}, true}, HelpCase{"Lower", {"help"}, true},
                                           HelpCase{"Second", {"192.0.2.201", "hElP"}, true},
                                           HelpCase{"Third", {"192.0.2.201", "x", "Help"}, true},
                                           HelpCase{"NoArguments", {}, false},
                                           HelpCase{"AddressOnly", {"192.0.2.201"}, false},
                                           HelpCase{"TrailingBlank", {"HELP "}, false},
                                           HelpCase{"Slash", {"/HELP"}, false},
                                           HelpCase{"LongerWord", {"HELPS"}, false},
                                           // Only ASCII letters change case: a dotless i is not an I.
                                           HelpCase{"DotlessI", {"HEL\xc4\xb1P"}, false}),
                         qaro_test::CaseName());

}  // namespace
