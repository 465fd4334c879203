#pragma once
// PowerShell scripts built from templates, and the command that runs them.
// Windows PowerShell is started by its full path in the system directory
// (never by name, never through cmd) as
//   powershell.exe -NoProfile -NonInteractive -EncodedCommand <base64>
// so neither cmd nor PowerShell's command-line parsing sees a character of
// the script. Values enter a script only as single-quoted literals; user
// names and passwords enter it only as references to variables of the child's
// own environment, so they never stand in a command line or a script.
#include <string>
#include <utility>
#include <vector>

#include "common/child_command.h"

namespace com {

constexpr const char* kPsUserVariable = "QARO_PS_USER";
constexpr const char* kPsPasswordVariable = "QARO_PS_PASSWORD";
// What the logs show in place of an address, a user name or a password.
constexpr const char* kMaskedText = "****";

// A script template whose placeholders ("%server%", "%user%", ...) are filled
// in one pass over the template: what a value brings is never searched for
// placeholders again. The shown script is filled from the same template with
// "****" for each secret, never made by searching the finished script. Text
// of the template that names no given placeholder (a "%" of PowerShell's own)
// stays as it is.
class PsScript {
 public:
  explicit PsScript(std::string scriptTemplate) : template_(std::move(scriptTemplate)) {}

  // The value as a literal, shown as it is.
  PsScript& literal(const std::string& placeholder, const std::string& value);
  // An address: a literal, shown as "****".
  PsScript& address(const std::string& placeholder, const std::string& value);
  // $env:QARO_PS_USER and $env:QARO_PS_PASSWORD, with the value in the
  // child's environment; shown as "****".
  PsScript& user(const std::string& placeholder, const std::string& value);
  PsScript& password(const std::string& placeholder, const std::string& value);

  std::string script() const { return fill(false); }
  std::string shownScript() const { return fill(true); }
  // The PowerShell run of the script, shown as the shown script (the only
  // form of it that a log may show). False when a value is not strict UTF-8
  // or holds a NUL: the script would not be the one meant, so nothing is to
  // run.
  bool toCommand(ChildCommand& command) const;

 private:
  struct Slot {
    std::string placeholder;
    std::string text;
    std::string shown;
  };
  PsScript& add(const std::string& placeholder, std::string text, std::string shown, const std::string& value);
  std::string fill(bool shown) const;

  std::string template_;
  std::vector<Slot> slots_;
  std::vector<plat::EnvironmentVariable> environment_;
  bool valuesUsable_ = true;
};

// "<system directory>\WindowsPowerShell\v1.0\powershell.exe"; empty when the
// system directory is unknown (a start of the empty name then fails).
std::string powerShellProgram();
// Test seam, called by tests only: scripts run with program instead (the
// stand-in); an empty program restores the system's.
void setPowerShellProgramForTest(const std::string& program);

}  // namespace com
