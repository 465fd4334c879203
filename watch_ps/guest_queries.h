#pragma once
// The two questions the guest phase asks a guest before it gathers: was
// collection agreed to there, and where does the guest-side installation lie.
#include <nlohmann/json.hpp>
#include <string>

#include "common/rest_records.h"

namespace watch_ps {

// The registry value Agreement of the guest-side installation's key.
constexpr const char* kAgreementBlock = "{ (Get-Item -Path %key%).GetValue(%value%) } ";
constexpr const char* kAgreementKey = "Registry::HKLM\\Software\\WOW6432Node\\Telvar\\QAROCollect";
constexpr const char* kAgreementValue = "Agreement";
// The guest's QARO_WATCH_PATH: the installation directory, with its '\\'.
constexpr const char* kQaroPathBlock = "{ get-content env:QARO_WATCH_PATH} ";

// Both take the host (its guid names the work folder) and the guest's
// credential entry with "password_plane". 0 with result set to what the guest
// printed, line breaks taken out (an Agreement value that does not exist
// prints nothing); 1 when an entry member is not a string, no run ended in
// time, or PowerShell reported an error (guest unreachable, credentials
// refused, key or variable missing).
int rmtGetAgreement(std::string& result, const com::ComponentInfo& host, const nlohmann::json& entry);
int rmtGetQaroPath(std::string& result, const com::ComponentInfo& host, const nlohmann::json& entry);

}  // namespace watch_ps
