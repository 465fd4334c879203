/*
 * maskOutput puts "****" in place of each non-empty secret in a text. A secret that contains
 * another is masked whole ("xadmy" never leaves "x****y"), secrets side by side each get their own
 * mask, and the inserted asterisks are not searched again, so a secret made of asterisks matches
 * only the original text.
 */
#include "watch_ps/output_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MaskOutput, LeavesNoPieceOfASecretThatHoldsAnother) {
  const struct {
    const char* what;
    std::vector<std::string> secrets;  // address, user, password
    std::string text;
    std::string masked;
  } cases[] = {
      {"user inside password", {"192.0.2.10", "adm", "xadmy"}, "login adm pw xadmy on 192.0.2.10",
       "login **** pw **** on ****"},
      {"password inside address", {"192.0.2.10", "root", "2.1"}, "host 192.0.2.10 pw 2.1", "host **** pw ****"},
      {"address inside password", {"2.1", "root", "192.0.2.10"}, "192.0.2.10/2.1", "****/****"},
      {"empty user skipped", {"192.0.2.10", "", "pw"}, "a pw b", "a **** b"},
      {"all empty", {"", "", ""}, "text", "text"},
      {"adjacent secrets", {"192.0.2.10", "adm", "pw"}, "admpw", "********"},
      {"nothing to mask", {"192.0.2.10", "adm", "pw"}, "VmId : vm-1", "VmId : vm-1"},
      {"mask text not searched again", {"192.0.2.10", "*", "**"}, "a**b*", "a****b****"},
  };
  for (const auto& c : cases) EXPECT_EQ(watch_ps::maskOutput(c.text, c.secrets), c.masked) << c.what;
}

}  // namespace
