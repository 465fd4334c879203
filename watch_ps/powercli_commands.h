#pragma once
// The PowerCLI item table: for each host item of the collection item table
// (restKind, target 4), the PowerShell text that runs between connecting to
// the host and disconnecting, or the item whose result file is copied
// instead. "%logname%" stands for the item's result file. The scripts reach
// PowerShell encoded, never through a command line, so a quote in them is a
// plain quote.
#include <cstddef>
#include <string>

namespace watch_ps {

struct PowerCliCommand {
  const char* item;      // the item table's restKind
  const char* command;   // empty for a copy row
  const char* copyFrom;  // the item whose result file a copy row copies; else empty
};

constexpr const char* kLogNamePlaceholder = "%logname%";

constexpr std::size_t kPowerCliCommandCount = 14;

inline constexpr PowerCliCommand kPowerCliCommands[kPowerCliCommandCount] = {
    {"info-cpu", "(Get-VMHost | select-object *).ExtensionData.summary.hardware > %logname%", ""},
    {"info-cache",
     "\"[cpu-info]\" > %logname%;(Get-VMHost | select-object *).ExtensionData.summary.hardware >> %logname%;"
     "\"[cache-info]\" >> %logname%;(ESXCli).hardware.cpu.list() >> %logname%",
     ""},
    {"info-chassis", "(ESXCli).hardware.platform.get() > %logname%", ""},
    {"info-bios", "(Get-VMHost | select-object *).ExtensionData.hardware.biosinfo > %logname%", ""},
    {"info-storage-ide", "(ESXCli).hardware.pci.list() > %logname%", ""},
    {"info-storage-scsi", "", "info-storage-ide"},
    {"info-storage-disk",
     "\"[info-disk-1]\" > %logname%; (Get-VMHost).ExtensionData.config.StorageDevice.ScsiLun >> %logname%;"
     "\"[info-disk-2]\" >> %logname%;Get-VMHost | Get-ScsiLun | format-list >> %logname%",
     ""},
    {"info-netif", "(esxcli).network.nic.list() > %logname%", ""},
    {"info-iodev-ga", "", "info-storage-ide"},
    {"info-hwid",
     "(Get-VMHost | select-object *).ExtensionData.summary.hardware.OtherIdentifyingInfo | format-list > %logname%",
     ""},
    {"info-os", "(Get-VMHost | select-object *).ExtensionData.summary.config.product > %logname%", ""},
    {"info-guest-list",
     "\"[ESXi Host]\" > %logname%; (Get-VMHost | select-object *).ExtensionData.hardware.systeminfo >> %logname%;"
     "\"[ESXi Guest]\" >> %logname%;(Get-VM | select-object *) >> %logname%;"
     "\"[ESXi Guest Additional]\" >> %logname%;Get-VMGuest * | select-object * >> %logname%;"
     "\"[ESXi UUID]\" >> %logname%;"
     "get-vm * | get-view | % { $_.config } | select-object name,InstanceUuid,Uuid,LocationId |format-list >> "
     "%logname%",
     ""},
    {"info-guest-hdd",
     "\"[ESXi Host]\" > %logname%; (Get-VMHost | select-object *).ExtensionData.hardware.systeminfo >> %logname%;"
     "\"[ESXi Guest]\" >> %logname%;(Get-VM | select-object *) >> %logname%;"
     "\"[ESXi Hdd]\" >> %logname%;Get-VM |Get-HardDisk | select-object * |format-list >> %logname%",
     ""},
    {"dummyData",
     "$QaroEnumLimitBackup=$FormatEnumerationLimit;$FormatEnumerationLimit=-1;"
     "(Get-VM | select-object Id, PersistentId,PowerState |format-list) ;\"[data-separator]\"; "
     "Get-VMGuest * | select-object VmId,IPAddress,GuestFamily |format-list;"
     "$FormatEnumerationLimit=$QaroEnumLimitBackup",
     ""},
};

// The row of an item, or nullptr.
const PowerCliCommand* findPowerCliCommand(const std::string& item);

}  // namespace watch_ps
