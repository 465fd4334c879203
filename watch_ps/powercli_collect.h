#pragma once
// The host items of QARO_WATCH_PS: for each PowerCLI item of the item table
// that is on for the call's class, one PowerShell script that connects to
// the ESXi host, runs the item's text and disconnects, run while the thread
// holds the host's named semaphore; copy items copy another item's result
// file; the VM-list item's output is parsed and stored for the guest phase.
#include <string>

#include <nlohmann/json.hpp>

#include "common/child_command.h"
#include "common/rest_records.h"
#include "watch_ps/powercli_commands.h"

namespace watch_ps {

// "curr\<guid>\<item>_<startTime>_1_esxi.log", relative to the installation
// directory.
std::string powerCliResultFile(const std::string& guid, const std::string& item, const std::string& startTime);

// The PowerShell run of the row's script for the host: the address and the
// result file as literals, the credential entry's user and password_plane
// only through the child's environment. Makes curr\<guid> first. 1 (nothing
// to run) for a copy row (it has no script), an address that is not dotted,
// a guid that is not a safe word, a user or password that is not a string or
// cannot stand in a script, or a folder that cannot be made; else 0.
int makePowerCliCmdStr(const PowerCliCommand& row, const com::ComponentInfo& host, const char* startTime,
                       com::ChildCommand& command, const nlohmann::json& credential);

// Runs the host's items of collectClass in item-table order. 1 when the
// host's semaphore could not be taken in four tries (the host's remaining
// items are not run), else 0.
int collectLogPowerCLI(const com::ComponentInfo& host, const char* startTime, const nlohmann::json& credential,
                       int collectClass);

// collectLogPowerCLI as a phase function: the worker goes on with its next
// host whatever the status.
void collectPowerCliItems(const com::ComponentInfo& host, const char* startTime, const nlohmann::json& credential,
                          int collectClass);

}  // namespace watch_ps
