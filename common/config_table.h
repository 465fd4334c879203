#pragma once
// The collection item table: the built-in default rows, the live table that a
// run works with, and the five settings variables beside it. The live table is
// reset to the defaults and filled from watch.conf by readConfigFile, once per
// run on the main thread before any worker starts; afterwards it is only read.
#include <cstddef>

namespace com {

// What an item is collected from; compared with ComponentInfo::group.
enum : int {
  kTargetNone = 0,
  kTargetOs = 1,
  kTargetBmc = 2,
  kTargetIlo = 3,
  kTargetEsxiHost = 4,
};

// When an item is collected.
enum : int {
  kClassSetting = 0,
  kClassHourly = 1,
  kClassDaily = 2,
  kClassWeekly = 3,
};

// The setter that parses and stores a row's value.
enum : int {
  kKindLogCollection = 1,
  kKindLogLifeTime = 2,
  kKindLogSaveSize = 3,
  kKindThreadCount = 4,
  kKindTimeoutPc = 5,
  kKindTimeoutPs = 6,
  kKindCurrLifeTime = 7,
  kKindCurrSaveSize = 8,
  kKindWatchPsTimeout = 9,
  kKindCollectionItem = 10,
};

struct ConfigItem {
  const char* key;        // watch.conf key, lower case; several rows may share one
  int kind;               // setter, kKind...
  int target;             // kTarget...
  const char* restKind;   // REST processing kind or PowerCLI item name; "" for settings
  int collectClass;       // kClass...
  int reserved;           // carried along; nothing reads it
  int value;              // the setting's number, or 1 on / 0 off for items
};

constexpr std::size_t kConfigItemCount = 43;

constexpr ConfigItem kDefaultConfigTable[kConfigItemCount] = {
    {"start_collection", 1, 0, "", 0, 0, 1},
    {"log_life_time", 2, 0, "", 0, 0, 4},
    {"log_save_max_size", 3, 0, "", 0, 0, 4000},
    {"curr_life_time", 7, 0, "", 0, 0, 1},
    {"curr_save_max_size", 8, 0, "", 0, 0, 3000},
    {"thread_count", 4, 0, "", 0, 0, 5},
    {"max_timeout_pc", 5, 0, "", 0, 0, 300},
    {"max_timeout_ps", 6, 0, "", 0, 0, 300},
    {"max_timeout_watch_ps", 9, 0, "", 0, 0, 36000},
    {"res_processor", 10, 1, "res-cpu", 1, 2, 1},
    {"res_memory", 10, 1, "res-mem", 1, 2, 1},
    {"res_disk", 10, 1, "res-disk", 1, 2, 1},
    {"res_network", 10, 1, "res-net", 1, 2, 1},
    {"res_diskspace", 10, 1, "res-diskfree", 1, 2, 1},
    {"res_hw_log", 10, 2, "log-sel", 3, 1, 1},
    {"res_hw_log", 10, 3, "log-iml", 3, 1, 1},
    {"sensor_temperature", 10, 2, "hw-temp-bmc", 1, 2, 1},
    {"sensor_temperature", 10, 3, "hw-temp-ilo", 1, 2, 1},
    {"sensor_voltage", 10, 2, "hw-volt-bmc", 1, 2, 1},
    {"sensor_fan", 10, 2, "hw-fan-bmc", 1, 2, 1},
    {"sensor_fan", 10, 3, "hw-fan-ilo", 1, 2, 1},
    {"sensor_power", 10, 3, "hw-power-ilo", 1, 2, 1},
    {"sensor_current", 10, 2, "hw-current-bmc", 1, 2, 1},
    {"config_raid", 10, 2, "info-raid-bmc", 3, 1, 1},
    {"config_raid", 10, 3, "info-raid-ilo", 3, 1, 1},
    {"config_raid", 10, 3, "info-raid-ilo2", 3, 1, 1},
    {"config_system", 10, 0, "info-model-name", 3, 1, 1},
    {"config_system", 10, 0, "info-fru", 3, 1, 1},
    {"config_system", 10, 0, "info-mem", 3, 1, 1},
    {"config_device", 10, 4, "info-cpu", 3, 1, 1},
    {"config_device", 10, 4, "info-cache", 3, 1, 1},
    {"config_device", 10, 4, "info-chassis", 3, 1, 1},
    {"config_device", 10, 4, "info-bios", 3, 1, 1},
    {"config_device", 10, 4, "info-storage-ide", 3, 1, 1},
    {"config_device", 10, 4, "info-storage-scsi", 3, 1, 1},
    {"config_device", 10, 4, "info-storage-disk", 3, 1, 1},
    {"config_device", 10, 4, "info-netif", 3, 1, 1},
    {"config_device", 10, 4, "info-iodev-ga", 3, 1, 1},
    {"config_device", 10, 4, "info-hwid", 3, 1, 1},
    {"info_os", 10, 4, "info-os", 3, 1, 1},
    {"info_esxi_manage", 10, 4, "info-guest-list", 2, 1, 1},
    {"info_esxi_manage", 10, 4, "info-guest-hdd", 2, 1, 1},
    {"collect_guest", 10, 4, "dummyData", 2, 0, 1},
};

// The live table: all zero until the first readConfigFile copies the defaults in.
extern ConfigItem gConfigTable[kConfigItemCount];

// Hold their defaults from program start; only the setters change them
// (readConfigFile does not reset them).
extern bool gStartCollection;   // start_collection
extern int gLogLifeTime;        // months, log_life_time
extern int gCurrLifeTime;       // months, curr_life_time
extern int gLogSaveMaxSize;     // megabytes, log_save_max_size
extern int gCurrSaveMaxSize;    // megabytes, curr_save_max_size

constexpr const char* kConfigFileName = "watch.conf";
constexpr const char* kSwitchOn = "on";
constexpr const char* kSwitchOff = "off";

// Copies the default rows into the live table.
void resetConfigTable();
// The first live row of a setter kind, or nullptr.
const ConfigItem* findConfigRowByKind(int kind);
// The first live row of a key, or nullptr.
const ConfigItem* findConfigRowByKey(const char* key);

}  // namespace com
