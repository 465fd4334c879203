#pragma once
// Bringing a guest's archive home: one remoting session lists the guest's
// report folder and copies its files into the guest work folder
// temp\<host>\<guest>; the archive is tested against the guest's date marker,
// renamed to "QARO-WATCH-LOG_<program guid>_<guest guid>_<date part>.zip",
// moved into temp\<host> and from there into curr\<host> (no guest folder
// in curr). The markers change only once the archive is in curr: should
// the last move fail, the failed marker stays, so the next run fetches the
// archive again from the guest, where it is never deleted.
#include <nlohmann/json.hpp>
#include <string>

#include "common/rest_records.h"

namespace watch_ps {

constexpr const char* kCopyScript =
    "$session = New-PSSession %address% -Credential(New-Object System.Management.Automation.PSCredential %user%, "
    "(ConvertTo-SecureString -AsPlainText -Force %password%)) ; $list = Invoke-Command -ScriptBlock { "
    "(Get-ChildItem -file %report%) } -session $session; Copy-Item -FromSession $session -Recurse -Path "
    "$list.fullname  -Destination %destination% ; Remove-PSSession $session; ";

enum : int {
  kCopyCollectedBefore = 3,  // the archive's date part is the guest's last collected one
};

// The date parts of an archive on its way: the new one, and the one the
// guest's date marker held (empty for a first collection).
struct CopiedArchive {
  std::string newDate;
  std::string prevDate;
};

// Copies the guest's archive into temp\<host> under its collected name.
// 0 when it waits there; 3 when it was collected before (the copy is
// deleted, markers unchanged); 1 or another status on failure, after the
// host's archives in temp are cleared and the failed marker written (a
// work folder that cannot be made returns 1 with nothing else done).
int rmtCopyFile(const com::ComponentInfo& host, const std::string& guestGuid, const std::string& installPath,
                const nlohmann::json& entry, CopiedArchive& copied);

// rmtCopyFile, then the archive into curr\<host>; only then the guest's date
// marker is replaced by the new one and its failed marker removed. 0 when
// the archive is in curr; the status of rmtCopyFile; or 1 when curr\<host>
// cannot be made or the move fails (failed marker written).
int getGuestOsLogFile(const com::ComponentInfo& host, const std::string& guestGuid, const std::string& installPath,
                      const nlohmann::json& entry);

}  // namespace watch_ps
