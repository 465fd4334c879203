#pragma once
// The remote commands of the guest phase: a script block run inside a guest
// through PowerShell remoting, with the guest's own credentials:
//   Invoke-Command -ComputerName <address> -Credential(New-Object
//   System.Management.Automation.PSCredential <user>, (ConvertTo-SecureString
//   -AsPlainText -Force <password>)) -ScriptBlock <block>
// The address and every value of a block are single-quoted literals; the
// user name and the password are $env: references read on this machine
// (outside the block), with the values in the child's own environment.
#include <nlohmann/json.hpp>
#include <string>

#include "common/ps_script.h"
#include "common/rest_records.h"

namespace watch_ps {

// A guest's credential entry with its decrypted password ("password_plane").
struct GuestCredential {
  std::string ipadrs;
  std::string user;
  std::string password;
};

// The three members as strings. False, after function's ERROR line with the
// JSON library's message, when one is missing or not a string.
bool readGuestCredential(const char* function, const nlohmann::json& entry, GuestCredential& credential);

// The script with the guest's address and credentials filled (%address%,
// %user%, %password%); the caller fills its own placeholders.
com::PsScript credentialScript(const GuestCredential& credential, const std::string& scriptTemplate);

// "Invoke-Command ..." around blockTemplate, address and credentials filled;
// the caller fills the block's own placeholders.
com::PsScript guestScript(const GuestCredential& credential, const std::string& blockTemplate);

// What a guest step logs when its run fails.
struct GuestStepTexts {
  const char* function;
  const char* runError;  // followed by the shown script
  const char* psError;   // followed by the masked output
};

// Runs the script with the process runner (temp\<host guid>, max_timeout_ps,
// retries as rmtCmdExec counts them) and judges the text: 0 with output
// holding the text without line breaks; the runner's status when no run
// ended in time; 1 when PowerShell reported an error ("FullyQualifiedErrorId",
// the output logged with the address, user and password masked) or the
// script cannot be built from its values.
int runGuestScript(const GuestStepTexts& texts, const com::ComponentInfo& host, const GuestCredential& credential,
                   const com::PsScript& script, int retries, std::string& output);

// Every CR and LF taken out.
std::string withoutLineBreaks(const std::string& text);

}  // namespace watch_ps
