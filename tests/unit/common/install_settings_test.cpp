/*
 * Tests com::parseInstallSettings on KEY=value text and com::readInstallSettings on a missing
 * file. Unknown keys and "#" lines are skipped, and a later line for a key replaces an earlier
 * one.
 */
#include "common/install_settings.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace {

TEST(InstallSettingsTest, ParsesEveryValueExactly) {
  com::InstallSettings s;
  com::parseInstallSettings(
      "# installation settings\r\n"
      "PLAXOR_ACCOUNT_USER=admin user\r\n"
      "PLAXOR_ACCOUNT_PASSWORD=pa=ss word \r\n"
      "\r\n"
      "SERVER_CERT_FILE=inf\\server.pem\r\n"
      "CIPHER_KEY=00112233\n"
      "CIPHER_IV=aabb\n"
      "UNKNOWN=ignored\n",
      s);
  EXPECT_EQ(s.accountUser, "admin user");
  // The value runs from the first "=" to the line end, so an inner "=" and a trailing blank stay,
  // while the CR of a CR LF ending does not.
  EXPECT_EQ(s.accountPassword, "pa=ss word ");
  EXPECT_TRUE(s.hasAccountPassword);
  EXPECT_EQ(s.serverCertFile, "inf\\server.pem");
  EXPECT_EQ(s.cipherKeyHex, "00112233");
  EXPECT_EQ(s.cipherIvHex, "aabb");
}

TEST(InstallSettingsTest, DefaultsAndLaterLinesWin) {
  com::InstallSettings s;
  com::parseInstallSettings("PLAXOR_ACCOUNT_PASSWORD=\nCIPHER_KEY=1\nCIPHER_KEY=2\n", s);
  // With no user line the default stays, and an empty password leaves hasAccountPassword false.
  EXPECT_EQ(s.accountUser, "TELVARRESTADMIN");
  EXPECT_FALSE(s.hasAccountPassword);
  EXPECT_EQ(s.cipherKeyHex, "2");
}

TEST(InstallSettingsTest, MissingFileReportsFileNotFound) {
  qaro_test::ScratchDir dir;
  qaro_test::ScopedWorkingDirectory cwd(dir.path());
  com::InstallSettings s;
  EXPECT_NE(com::readInstallSettings(s), 0);
  EXPECT_FALSE(s.hasAccountPassword);
}

}  // namespace
