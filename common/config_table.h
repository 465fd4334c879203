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
    {"start_collection", kKindLogCollection, kTargetNone, "", kClassSetting, 0, 1},
    {"log_life_time", kKindLogLifeTime, kTargetNone, "", kClassSetting, 0, 4},
    {"log_save_max_size", kKindLogSaveSize, kTargetNone, "", kClassSetting, 0, 4000},
    {"curr_life_time", kKindCurrLifeTime, kTargetNone, "", kClassSetting, 0, 1},
    {"curr_save_max_size", kKindCurrSaveSize, kTargetNone, "", kClassSetting, 0, 3000},
    {"thread_count", kKindThreadCount, kTargetNone, "", kClassSetting, 0, 5},
    {"max_timeout_pc", kKindTimeoutPc, kTargetNone, "", kClassSetting, 0, 300},
    {"max_timeout_ps", kKindTimeoutPs, kTargetNone, "", kClassSetting, 0, 300},
    {"max_timeout_watch_ps", kKindWatchPsTimeout, kTargetNone, "", kClassSetting, 0, 36000},
    {"res_processor", kKindCollectionItem, kTargetOs, "res-cpu", kClassHourly, 2, 1},
    {"res_memory", kKindCollectionItem, kTargetOs, "res-mem", kClassHourly, 2, 1},
    {"res_disk", kKindCollectionItem, kTargetOs, "res-disk", kClassHourly, 2, 1},
    {"res_network", kKindCollectionItem, kTargetOs, "res-net", kClassHourly, 2, 1},
    {"res_diskspace", kKindCollectionItem, kTargetOs, "res-diskfree", kClassHourly, 2, 1},
    {"res_hw_log", kKindCollectionItem, kTargetBmc, "log-sel", kClassWeekly, 1, 1},
    {"res_hw_log", kKindCollectionItem, kTargetIlo, "log-iml", kClassWeekly, 1, 1},
    {"sensor_temperature", kKindCollectionItem, kTargetBmc, "hw-temp-bmc", kClassHourly, 2, 1},
    {"sensor_temperature", kKindCollectionItem, kTargetIlo, "hw-temp-ilo", kClassHourly, 2, 1},
    {"sensor_voltage", kKindCollectionItem, kTargetBmc, "hw-volt-bmc", kClassHourly, 2, 1},
    {"sensor_fan", kKindCollectionItem, kTargetBmc, "hw-fan-bmc", kClassHourly, 2, 1},
    {"sensor_fan", kKindCollectionItem, kTargetIlo, "hw-fan-ilo", kClassHourly, 2, 1},
    {"sensor_power", kKindCollectionItem, kTargetIlo, "hw-power-ilo", kClassHourly, 2, 1},
    {"sensor_current", kKindCollectionItem, kTargetBmc, "hw-current-bmc", kClassHourly, 2, 1},
    {"config_raid", kKindCollectionItem, kTargetBmc, "info-raid-bmc", kClassWeekly, 1, 1},
    {"config_raid", kKindCollectionItem, kTargetIlo, "info-raid-ilo", kClassWeekly, 1, 1},
    {"config_raid", kKindCollectionItem, kTargetIlo, "info-raid-ilo2", kClassWeekly, 1, 1},
    {"config_system", kKindCollectionItem, kTargetNone, "info-model-name", kClassWeekly, 1, 1},
    {"config_system", kKindCollectionItem, kTargetNone, "info-fru", kClassWeekly, 1, 1},
    {"config_system", kKindCollectionItem, kTargetNone, "info-mem", kClassWeekly, 1, 1},
    {"config_device", kKindCollectionItem, kTargetEsxiHost, "info-cpu", kClassWeekly, 1, 1},
    {"config_device", kKindCollectionItem, kTargetEsxiHost, "info-cache", kClassWeekly, 1, 1},
    {"config_device", kKindCollectionItem, kTargetEsxiHost, "info-chassis", kClassWeekly, 1, 1},
    {"config_device", kKindCollectionItem, kTargetEsxiHost, "info-bios", kClassWeekly, 1, 1},
    {"config_device", kKindCollectionItem, kTargetEsxiHost, "info-storage-ide", kClassWeekly, 1, 1},
    {"config_device", kKindCollectionItem, kTargetEsxiHost, "info-storage-scsi", kClassWeekly, 1, 1},
    {"config_device", kKindCollectionItem, kTargetEsxiHost, "info-storage-disk", kClassWeekly, 1, 1},
    {"config_device", kKindCollectionItem, kTargetEsxiHost, "info-netif", kClassWeekly, 1, 1},
    {"config_device", kKindCollectionItem, kTargetEsxiHost, "info-iodev-ga", kClassWeekly, 1, 1},
    {"config_device", kKindCollectionItem, kTargetEsxiHost, "info-hwid", kClassWeekly, 1, 1},
    {"info_os", kKindCollectionItem, kTargetEsxiHost, "info-os", kClassWeekly, 1, 1},
    {"info_esxi_manage", kKindCollectionItem, kTargetEsxiHost, "info-guest-list", kClassDaily, 1, 1},
    {"info_esxi_manage", kKindCollectionItem, kTargetEsxiHost, "info-guest-hdd", kClassDaily, 1, 1},
    {"collect_guest", kKindCollectionItem, kTargetEsxiHost, "dummyData", kClassDaily, 0, 1},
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
// The value of the first live row of a setter kind, or fallback without one.
int configValueByKind(int kind, int fallback);
// The first live row of a key, or nullptr.
const ConfigItem* findConfigRowByKey(const char* key);

}  // namespace com
