/*
 * Builds and runs PowerShell remoting commands for a guest. A caller reads the entry into a
 * GuestCredential and fills a PsScript through credentialScript, or through guestScript, which
 * prefixes the Invoke-Command wrapper. It then fills its own placeholders and hands the script to
 * runGuestScript. That function turns the script into a child command, runs it with the PowerShell
 * time-out, and treats PowerShell's error text as failure.
 */
#include "watch_ps/guest_command.h"

#include <algorithm>

#include "common/log.h"
#include "watch_ps/cmd_timeouts.h"
#include "watch_ps/func_log.h"
#include "watch_ps/output_mask.h"
#include "watch_ps/powershell_error.h"
#include "watch_ps/process_runner.h"

namespace watch_ps {

namespace {

// The text ends with "-ScriptBlock " so that guestScript can append the block directly after it.
constexpr const char* kRemoteCommand =
    "Invoke-Command -ComputerName %address% -Credential(New-Object System.Management.Automation.PSCredential "
    "%user%, (ConvertTo-SecureString -AsPlainText -Force %password%)) -ScriptBlock ";

}  // namespace

bool readGuestCredential(const char* function, const nlohmann::json& entry, GuestCredential& credential) {
  // A missing key or a non-string value throws json::exception, which is caught below. The
  // credential may be left partly filled when that happens.
  try {
    credential.ipadrs = entry.at("ipadrs").get<std::string>();
    credential.user = entry.at("user").get<std::string>();
    credential.password = entry.at("password_plane").get<std::string>();
    return true;
  } catch (const nlohmann::json::exception& e) {
    writeFuncLog(com::kLogError, function, std::string("  json get error!! msg: ") + e.what());
    return false;
  }
}

com::PsScript credentialScript(const GuestCredential& credential, const std::string& scriptTemplate) {
  com::PsScript script(scriptTemplate);
  script.address("%address%", credential.ipadrs)
      .user("%user%", credential.user)
      .password("%password%", credential.password);
  return script;
}

com::PsScript guestScript(const GuestCredential& credential, const std::string& blockTemplate) {
  return credentialScript(credential, kRemoteCommand + blockTemplate);
}

std::string withoutLineBreaks(const std::string& text) {
  std::string out = text;
  // For example, "a\r\nb" becomes "ab".
  out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }), out.end());
  return out;
}

int runGuestScript(const GuestStepTexts& texts, const com::ComponentInfo& host, const GuestCredential& credential,
                   const com::PsScript& script, int retries, std::string& output) {
  com::ChildCommand command;
  // A script that cannot become a command logs its shown form and runs nothing.
  if (!script.toCommand(command)) {
    writeFuncLog(com::kLogError, texts.function, texts.runError + script.shownScript());
    return 1;
  }
  std::string text;
  // The atomic is read at this call, so a value the control thread stores later applies to the
  // next run.
  const int status = rmtCmdExec(command, text, host.guid, gCmdTimeout_PowerShell, retries);
  if (status != 0) {
    writeFuncLog(com::kLogError, texts.function, texts.runError + command.shown);
    return status;
  }
  // The output is searched for PowerShell's error text even when the process status was 0.
  if (checkPowerShellErr(text)) {
    writeFuncLog(com::kLogError, texts.function,
                 texts.psError + maskOutput(text, {credential.ipadrs, credential.user, credential.password}));
    return 1;
  }
  // output is set only on success.
  output = withoutLineBreaks(text);
  return 0;
}

}  // namespace watch_ps
