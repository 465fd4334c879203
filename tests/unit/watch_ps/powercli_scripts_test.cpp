/*
 * Tests makePowerCliCmdStr and the kPowerCliCommands table. Each script row becomes a PowerShell
 * script framed by Connect-VIServer and Disconnect-VIServer, passed through -EncodedCommand, with
 * user and password given only as two environment variables and a shown text in which address and
 * credential references are masked. Copy rows build no command and return 1. The other tests cover
 * rejected hosts and credentials, a folder that cannot be made, error-record detection,
 * result-file naming and lookup, and collectLogPowerCLI with a guid that names no folder.
 */
#include "watch_ps/powercli_collect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/ps_encoding.h"
#include "common/ps_script.h"
#include "common/config_table.h"
#include "support/scratch_dir.h"
#include "watch_ps/powershell_error.h"
#include "watch_ps/ps_test_install.h"

namespace {

using nlohmann::json;
using qaro_test::ScratchDir;
using qaro_test::ScopedWorkingDirectory;

// Goes into every result file name, between the item and "_1_esxi.log".
constexpr const char* kScriptStamp = "202612150100";
// The address is the only literal; the user and password are environment references, so the script
// text never carries their values.
constexpr const char* kConnect =
    "Connect-VIServer -Server '192.0.2.10' -User $env:QARO_PS_USER -Password $env:QARO_PS_PASSWORD -force;";
constexpr const char* kDisconnect = ";Disconnect-VIServer -Server '192.0.2.10' -Confirm:$False;";

com::ComponentInfo scriptHost() {
  com::ComponentInfo info;
  info.ipAddr = "192.0.2.10";
  info.guid = "guid-h1";
  info.group = com::kGroupOs;
  return info;
}

// The builder takes the password from "password_plane"; an entry holding only the encoded "passwd"
// is rejected, as the unusable-credential cases show.
json credential(const std::string& user = "adm", const std::string& password = "xadmy") {
  return json{{"ipadrs", "192.0.2.10"}, {"user", user}, {"passwd", "c2VjcmV0"}, {"password_plane", password}};
}

// The item's result file as the script's literal.
std::string file(const std::string& item) { return "'curr\\guid-h1\\" + item + "_" + kScriptStamp + "_1_esxi.log'"; }

struct Row {
  const char* item;
  std::string itemScript;  // between the frames; empty for a copy row
};

// The item texts as the system runs them, each "%logname%" already the
// result file's literal.
std::vector<Row> expectedRows() {
  const std::string cpu = file("info-cpu");
  const std::string cache = file("info-cache");
  const std::string disk = file("info-storage-disk");
  const std::string list = file("info-guest-list");
  const std::string hdd = file("info-guest-hdd");
  // The two empty scripts mark copy rows filled from info-storage-ide; dummyData saves
  // $FormatEnumerationLimit, sets it to -1 (no limit on listed items) and restores it at the end.
  return {
      {"info-cpu", "(Get-VMHost | select-object *).ExtensionData.summary.hardware > " + cpu},
      {"info-cache", "\"[cpu-info]\" > " + cache + ";(Get-VMHost | select-object *).ExtensionData.summary.hardware >> " +
                         cache + ";\"[cache-info]\" >> " + cache + ";(ESXCli).hardware.cpu.list() >> " + cache},
      {"info-chassis", "(ESXCli).hardware.platform.get() > " + file("info-chassis")},
      {"info-bios", "(Get-VMHost | select-object *).ExtensionData.hardware.biosinfo > " + file("info-bios")},
      {"info-storage-ide", "(ESXCli).hardware.pci.list() > " + file("info-storage-ide")},
      {"info-storage-scsi", ""},
      {"info-storage-disk", "\"[info-disk-1]\" > " + disk +
                                "; (Get-VMHost).ExtensionData.config.StorageDevice.ScsiLun >> " + disk +
                                ";\"[info-disk-2]\" >> " + disk + ";Get-VMHost | Get-ScsiLun | format-list >> " + disk},
      {"info-netif", "(esxcli).network.nic.list() > " + file("info-netif")},
      {"info-iodev-ga", ""},
      {"info-hwid", "(Get-VMHost | select-object *).ExtensionData.summary.hardware.OtherIdentifyingInfo | "
                    "format-list > " +
                        file("info-hwid")},
      {"info-os", "(Get-VMHost | select-object *).ExtensionData.summary.config.product > " + file("info-os")},
      {"info-guest-list",
       "\"[ESXi Host]\" > " + list + "; (Get-VMHost | select-object *).ExtensionData.hardware.systeminfo >> " + list +
           ";\"[ESXi Guest]\" >> " + list + ";(Get-VM | select-object *) >> " + list +
           ";\"[ESXi Guest Additional]\" >> " + list + ";Get-VMGuest * | select-object * >> " + list +
           ";\"[ESXi UUID]\" >> " + list +
           ";get-vm * | get-view | % { $_.config } | select-object name,InstanceUuid,Uuid,LocationId |format-list >> " +
           list},
      {"info-guest-hdd", "\"[ESXi Host]\" > " + hdd +
                             "; (Get-VMHost | select-object *).ExtensionData.hardware.systeminfo >> " + hdd +
                             ";\"[ESXi Guest]\" >> " + hdd + ";(Get-VM | select-object *) >> " + hdd +
                             ";\"[ESXi Hdd]\" >> " + hdd + ";Get-VM |Get-HardDisk | select-object * |format-list >> " +
                             hdd},
      {"dummyData",
       "$QaroEnumLimitBackup=$FormatEnumerationLimit;$FormatEnumerationLimit=-1;(Get-VM | select-object Id, "
       "PersistentId,PowerState |format-list) ;\"[data-separator]\"; Get-VMGuest * | select-object "
       "VmId,IPAddress,GuestFamily |format-list;$FormatEnumerationLimit=$QaroEnumLimitBackup"},
  };
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class PowerCliScript : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory("curr"); }

  ScratchDir dir_;
  // Members start in declaration order, so the scratch directory exists before it becomes the
  // working directory, and SetUp makes curr inside it.
  ScopedWorkingDirectory cwd_{dir_.path()};
};

TEST_F(PowerCliScript, EachRowGivesItsScriptWithLiteralsAndEnvironmentReferences) {
  const std::vector<Row> rows = expectedRows();
  // Table and expected list must match in length, so a row added to only one of them fails here.
  ASSERT_EQ(rows.size(), watch_ps::kPowerCliCommandCount);
  for (size_t i = 0; i < rows.size(); ++i) {
    const watch_ps::PowerCliCommand& row = watch_ps::kPowerCliCommands[i];
    ASSERT_EQ(std::string(row.item), rows[i].item);
    com::ChildCommand command;
    if (rows[i].itemScript.empty()) {
      EXPECT_EQ(std::string(row.copyFrom), "info-storage-ide") << row.item;
      // A copy row returns 1 and leaves the program empty; the copy itself is made by the
      // collecting caller, as the last test's copy line shows.
      EXPECT_EQ(watch_ps::makePowerCliCmdStr(row, scriptHost(), kScriptStamp, command, credential()), 1) << row.item;
      EXPECT_TRUE(command.command.program.empty()) << row.item;
      continue;
    }
    EXPECT_EQ(std::string(row.copyFrom), "") << row.item;
    ASSERT_EQ(watch_ps::makePowerCliCmdStr(row, scriptHost(), kScriptStamp, command, credential()), 0) << row.item;
    // The expected script is re-encoded and compared with the last argument, so any change to a
    // row's text shows up here.
    const std::string script = kConnect + rows[i].itemScript + kDisconnect;
    std::string encoded;
    ASSERT_TRUE(com::encodePsCommand(script, encoded));
    EXPECT_EQ(command.command.program, com::powerShellProgram());
    EXPECT_EQ(command.command.args, (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-EncodedCommand",
                                                               encoded}))
        << row.item << "\n" << script;
    // The address literal and both environment references become "****"; the connect frame reads
    // "Connect-VIServer -Server **** -User **** -Password **** -force;".
    std::string shown = replaceAll(script, "'192.0.2.10'", "****");
    shown = replaceAll(replaceAll(shown, "$env:QARO_PS_USER", "****"), "$env:QARO_PS_PASSWORD", "****");
    EXPECT_EQ(command.shown, shown) << row.item;
    // The user comes first and the password second.
    ASSERT_EQ(command.environment.size(), 2u);
    EXPECT_EQ(command.environment[0].name + "=" + command.environment[0].value, "QARO_PS_USER=adm");
    EXPECT_EQ(command.environment[1].name + "=" + command.environment[1].value, "QARO_PS_PASSWORD=xadmy");
  }
  // Building any script row creates the host's folder as a side effect.
  EXPECT_TRUE(std::filesystem::is_directory("curr/guid-h1"));
}

TEST_F(PowerCliScript, CredentialsNeverEnterTheScriptOrTheShownText) {
  // The values use quote characters PowerShell honours, cmd metacharacters, %…% expansion, a
  // subexpression, a backtick, a trailing backslash and 1025 characters.
  const std::string hostile[] = {"a'b", "x\xE2\x80\x99;calc;\xE2\x80\x99", "a\"&echo x>pwn&\"", "%PATH%", "$(whoami)",
                                 "back`tick", "trailing\\", std::string(1025, 'p')};
  for (const std::string& value : hostile) {
    com::ChildCommand command;
    // Row 10 is info-os; its encoded script must equal the one built without these values, so a
    // credential can never alter the script.
    ASSERT_EQ(watch_ps::makePowerCliCmdStr(watch_ps::kPowerCliCommands[10], scriptHost(), kScriptStamp, command,
                                           credential(value, value)),
              0)
        << value;
    std::string encoded;
    ASSERT_TRUE(com::encodePsCommand(kConnect + expectedRows()[10].itemScript + kDisconnect, encoded));
    EXPECT_EQ(command.command.args.back(), encoded) << value;
    EXPECT_EQ(command.shown.find(value), std::string::npos) << value;
    EXPECT_EQ(command.environment[0].value, value);
    EXPECT_EQ(command.environment[1].value, value);
  }
}

TEST_F(PowerCliScript, UnusableHostOrCredentialBuildsNothing) {
  struct Case {
    const char* what;
    std::string address;
    std::string guid;
    json credential;
  };
  // Accepted input: a bare IPv4 address, a guid that is one plain folder name, a string user, and
  // a password_plane that is valid UTF-8 without NUL.
  const Case cases[] = {
      {"address with a quote", "192.0.2.10'", "guid-h1", credential()},
      {"host name", "esxi.example", "guid-h1", credential()},
      {"guid climbing out", "192.0.2.10", "..", credential()},
      {"guid with a separator", "192.0.2.10", "a\\b", credential()},
      {"guid with a blank", "192.0.2.10", "a b", credential()},
      {"user not a string", "192.0.2.10", "guid-h1", json{{"user", 5}, {"password_plane", "p"}}},
      {"no decrypted password", "192.0.2.10", "guid-h1", json{{"user", "adm"}, {"passwd", "c2VjcmV0"}}},
      {"password not UTF-8", "192.0.2.10", "guid-h1", credential("adm", "\xff\xfe")},
      {"password with a NUL", "192.0.2.10", "guid-h1", credential("adm", std::string("a\0b", 3))},
  };
  for (const Case& c : cases) {
    com::ComponentInfo info = scriptHost();
    info.ipAddr = c.address;
    info.guid = c.guid;
    com::ChildCommand command;
    EXPECT_EQ(watch_ps::makePowerCliCmdStr(watch_ps::kPowerCliCommands[0], info, kScriptStamp, command, c.credential), 1)
        << c.what;
    EXPECT_TRUE(command.command.program.empty()) << c.what;
  }
  // Only the last two reached the folder step.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("curr"), std::filesystem::directory_iterator()), 1);
}

TEST_F(PowerCliScript, AFolderThatCannotBeMadeBuildsNothing) {
  // A regular file in place of curr makes creating curr\guid-h1 fail, so the builder returns 1
  // with nothing built.
  std::filesystem::remove("curr");
  std::ofstream("curr") << "a file in the place of the folder";
  com::ChildCommand command;
  EXPECT_EQ(watch_ps::makePowerCliCmdStr(watch_ps::kPowerCliCommands[0], scriptHost(), kScriptStamp, command, credential()), 1);
  EXPECT_TRUE(command.command.program.empty());
}

// A case-sensitive substring search for FullyQualifiedErrorId: it is found even inside other
// letters, but not when lowercased or split.
TEST(PowerCliResult, ErrorRecordIsTheIdentifierAnywhere) {
  const struct {
    const char* text;
    bool error;
  } cases[] = {
      {"", false},
      {"Fully", false},
      {"Name Port User\n---- ---- ----\n", false},
      {"    + FullyQualifiedErrorId : Core_BaseCmdlet_NotConnectedError\n", true},
      {"xFullyQualifiedErrorIdx", true},
      {"fullyqualifiederrorid", false},
      {"FullyQualified ErrorId", false},
  };
  for (const auto& c : cases) EXPECT_EQ(watch_ps::checkPowerShellErr(c.text), c.error) << c.text;
}

TEST(PowerCliResult, ResultFileNamesTheHostFolderItemAndStamp) {
  // The path joins curr, the guid and "<item>_<stamp>_1_esxi.log" with backslashes.
  EXPECT_EQ(watch_ps::powerCliResultFile("guid-h1", "info-os", kScriptStamp), "curr\\guid-h1\\info-os_202612150100_1_esxi.log");
  // dummyData is the fourteenth and last row; the lookup matches item names exactly, case
  // included, and gives nullptr when nothing matches.
  EXPECT_EQ(watch_ps::findPowerCliCommand("dummyData"), &watch_ps::kPowerCliCommands[13]);
  EXPECT_EQ(watch_ps::findPowerCliCommand("info-mem"), nullptr);
  EXPECT_EQ(watch_ps::findPowerCliCommand("INFO-OS"), nullptr);
}

}  // namespace

namespace {

using qaro_test::PsTestInstall;

// A host whose guid names no folder of curr: no script is built and no copy
// made for it, whatever the item.
TEST(CollectLogPowerCli, AnUnsafeGuidRunsNothingAndCopiesNothing) {
  PsTestInstall install;
  std::filesystem::create_directory("curr");
  com::resetConfigTable();
  com::ComponentInfo info = scriptHost();
  info.guid = "..";
  // The return is 0 even though the unsafe guid skips every script row.
  EXPECT_EQ(watch_ps::collectLogPowerCLI(info, kScriptStamp, credential(), com::kClassWeekly), 0);
  const std::vector<std::string> lines = install.lines();
  const auto count = [&](const std::string& line) { return std::count(lines.begin(), lines.end(), line); };
  EXPECT_EQ(count("ERROR func: makePowerCliCmdStr no script, or address, guid or credential unusable; item skipped."),
            9);
  // Copy rows are not stopped by the guid check; they still attempt copies through "curr\..", one
  // of which is logged below with result=1.
  EXPECT_EQ(count("WARN Copy file access error may occured!!"), 2);
  EXPECT_EQ(count("DEBUG CreateProcess copy /y curr\\..\\info-storage-ide_202612150100_1_esxi.log "
                  "curr\\..\\info-iodev-ga_202612150100_1_esxi.log. result=1."),
            1);
  // Nothing was written under curr or temp.
  EXPECT_TRUE(std::filesystem::is_empty("curr"));
  EXPECT_TRUE(std::filesystem::is_empty("temp"));
}

}  // namespace
