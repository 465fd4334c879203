/*
 * Checks PsScript, which fills placeholders in a PowerShell template. literal and address values
 * go in as single-quoted literals. user and password values go in as $env references, and their
 * raw values travel in the child's environment. script() gives the text that runs, and
 * shownScript() gives a display copy with the address and credentials masked. toCommand() builds a
 * ChildCommand that runs powerShellProgram() with the encoded script, and it fails when a value
 * cannot be encoded.
 */
#include "common/ps_script.h"

#include <gtest/gtest.h>

#include <string>

#include "common/ps_encoding.h"
#include "plat/system_dir.h"

namespace {

// Every placeholder includes its percent signs, so the lone "%" alias in the pipeline is not a
// placeholder and must come through unchanged.
const char* const kConnect =
    "Connect-VIServer -Server %server% -User %user% -Password %password% -force;get-vm | % { $_.config } > %logname%";

TEST(PsScript, ValuesGoInAsLiteralsAndCredentialsAsEnvironmentReferences) {
  com::PsScript script(kConnect);
  // The setters return the script, so calls chain. The apostrophe and dollar in this password
  // reach PowerShell only through the environment, never through the script text.
  script.address("%server%", "192.0.2.10").user("%user%", "adm").password("%password%", "p'w$x");
  script.literal("%logname%", "curr\\g\\info-os_202501020304_1_esxi.log");
  EXPECT_EQ(script.script(),
            "Connect-VIServer -Server '192.0.2.10' -User $env:QARO_PS_USER -Password $env:QARO_PS_PASSWORD "
            "-force;get-vm | % { $_.config } > 'curr\\g\\info-os_202501020304_1_esxi.log'");

  com::ChildCommand command;
  ASSERT_TRUE(script.toCommand(command));
  // Expects exactly two entries, user before password, holding the raw values without any quoting.
  ASSERT_EQ(command.environment.size(), 2u);
  EXPECT_EQ(command.environment[0].name, "QARO_PS_USER");
  EXPECT_EQ(command.environment[0].value, "adm");
  EXPECT_EQ(command.environment[1].name, "QARO_PS_PASSWORD");
  EXPECT_EQ(command.environment[1].value, "p'w$x");
}

// Masks are placed where each placeholder is filled, not found by searching the result for the
// values. So a user inside the password, a password inside the address, equal values or an empty
// password still mask exactly the three slots.
TEST(PsScript, ShownScriptIsBuiltWithMasksNotSearchedFor) {
  struct Case {
    const char* what;
    std::string address;
    std::string user;
    std::string password;
  };
  const Case cases[] = {
      {"user inside password", "192.0.2.10", "adm", "xadmy"},
      {"password inside address", "192.0.2.10", "root", "2.1"},
      {"user equal to password", "192.0.2.10", "same", "same"},
      {"empty password", "192.0.2.10", "adm", ""},
  };
  for (const Case& c : cases) {
    com::PsScript script(kConnect);
    script.address("%server%", c.address).user("%user%", c.user).password("%password%", c.password);
    script.literal("%logname%", "out.log");
    EXPECT_EQ(script.shownScript(),
              "Connect-VIServer -Server **** -User **** -Password **** -force;get-vm | % { $_.config } > 'out.log'")
        << c.what;
  }
}

// Inserted text is not scanned again: "%user%" brought in by literal stays quoted text, while the
// template's own %user% is still filled.
TEST(PsScript, TextThatAValueBringsIsNeverFilledAgain) {
  com::PsScript script("Get-Item %path%; Write-Output %user%");
  script.literal("%path%", "%user%").user("%user%", "adm");
  EXPECT_EQ(script.script(), "Get-Item '%user%'; Write-Output $env:QARO_PS_USER");
  EXPECT_EQ(script.shownScript(), "Get-Item '%user%'; Write-Output ****");
}

TEST(PsScript, RunsThePowerShellOfTheSystemDirectoryWithTheEncodedScript) {
  // An empty override makes powerShellProgram look up the real path; the expected value is empty
  // when systemDirectory fails.
  com::setPowerShellProgramForTest(std::string());
  std::string directory;
  const std::string expected =
      plat::systemDirectory(directory) ? directory + "\\WindowsPowerShell\\v1.0\\powershell.exe" : std::string();
  EXPECT_EQ(com::powerShellProgram(), expected);

  com::setPowerShellProgramForTest("stand-in.exe");
  com::ChildCommand command;
  // "dir" has no placeholders, so the environment stays empty and the shown text equals the
  // script.
  ASSERT_TRUE(com::PsScript("dir").toCommand(command));
  // Cleared right after use so that later tests in the same process look up the real program.
  com::setPowerShellProgramForTest(std::string());
  EXPECT_EQ(command.command.program, "stand-in.exe");
  EXPECT_EQ(command.command.args,
            (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-EncodedCommand", "ZABpAHIA"}));
  EXPECT_TRUE(command.environment.empty());
  EXPECT_EQ(command.shown, "dir");
}

TEST(PsScript, ValueThatCannotBeWrittenAsGivenRunsNothing) {
  // Each value makes toCommand fail for both a password and a literal. The second string is built
  // with an explicit length so that its embedded NUL is kept.
  for (const std::string& bad : {std::string("\xff"), std::string("a\0b", 3)}) {
    com::ChildCommand command;
    EXPECT_FALSE(com::PsScript("%a%").password("%a%", bad).toCommand(command));
    EXPECT_FALSE(com::PsScript("%a%").literal("%a%", bad).toCommand(command));
  }
}

}  // namespace
