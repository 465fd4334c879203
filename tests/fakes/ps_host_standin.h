#pragma once
// The ESXi hosts and VMware PowerCLI as the stand-in PowerShell plays them
// for QARO_WATCH_PS's host items. The hosts and PowerCLI lie outside the
// system: this plays them from the item scripts the program sends and the
// result layout it expects, nothing more.
//
// The hosts are in hosts.json in FAKE_POWERSHELL_DIR:
//   {"<address>": {"user": u, "password": p, "vmlist": text}, ...}
// A script connects with the user and password of its environment
// (QARO_PS_USER, QARO_PS_PASSWORD); an unknown address or other credentials
// give PowerCLI's error record ("FullyQualifiedErrorId") on standard error,
// and every cmdlet after it fails the same way, while a quoted text still
// reaches its redirection. A connection prints PowerCLI's banner with the
// address and the user name. Each statement "<expression> > <file>" or
// ">> <file>" writes (or appends) a line for the expression to the file,
// relative to the working directory as PowerShell's redirections do; a
// missing folder is an error record. The VM-list script prints the host's
// "vmlist" text (format-list output with its "[data-separator]" line).
#include "ps_standin_call.h"

namespace ps_standin {

// The whole script of a host item: the connect frame, the item's text and the
// disconnect frame, as a template of the stand-in (the address is %server%,
// the result file %logname%). The text lives until the process ends.
const char* powerCliScript(const char* itemText);

// An item whose statements redirect into its result file.
PsAnswer playHostItem(const PsCall& call);
// The VM-list item: the host's "vmlist" text.
PsAnswer playVmList(const PsCall& call);

}  // namespace ps_standin
