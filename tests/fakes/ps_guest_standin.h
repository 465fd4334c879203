#pragma once
// The guests and the local WinRM that the stand-in PowerShell plays for the
// guest phase. The world is guests.json in FAKE_POWERSHELL_DIR:
//   {"winrm": {"service": "Running" | "Stopped", "enableError": bool,
//              "racy": bool},
//    "guests": {"<address>": {
//        "user": text, "password": text,       // what the guest accepts
//        "agreement": "1" | "0" | null (no value) , "noKey": bool,
//        "installPath": text (absent: no QARO_WATCH_PATH),
//        "report": [{"name": text, "size": N, "content": text}],
//        "gather": {"print": text (default "0"), "hang": bool,
//                   "leaves": [entries as in report] (the report after it)},
//        "copyFails": bool}},
//    "anyGuest": {as a guest}}   // every address "guests" does not list

// A report entry's size is what the guest reports (it may pass 2 GiB with a
// short content); content is what a copy writes (default: a text naming the
// archive and the guest). What the gather leaves is kept in
// guest-state/<address>.json, so later calls of the same run see it; a test
// that rewrites the world removes that file. The service state after
// Enable-PSRemoting is kept in winrm-state.txt, the trusted hosts in
// trusted-hosts.txt (comma-separated, as WinRM keeps them); "racy" reads the
// list, pauses and writes it back, as two writers at once would lose one.
// Errors come as PowerShell prints them: a "FullyQualifiedErrorId" line on
// standard error.
#include "ps_standin_call.h"

namespace ps_standin {

// One function per script of the guest phase.
PsAnswer playWinRmState(const PsCall& call);
PsAnswer playWinRmEnable(const PsCall& call);
PsAnswer playTrustedHost(const PsCall& call);
PsAnswer playGuestAgreement(const PsCall& call);
PsAnswer playGuestPath(const PsCall& call);
PsAnswer playGuestLeftover(const PsCall& call);
PsAnswer playGuestGather(const PsCall& call);
PsAnswer playGuestArchiveName(const PsCall& call);
PsAnswer playGuestArchiveSize(const PsCall& call);
PsAnswer playGuestCopy(const PsCall& call);

}  // namespace ps_standin
