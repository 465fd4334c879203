#pragma once
// The management settings check: asks the management server how a listed
// component is managed and fills the record's group, isOther and raidValid.
#include "common/rest_records.h"

namespace com {

// Runs "settings" for the record's guid under the semaphore of its address.
// The component must be managed as "ESXi"; each management pair whose valid
// value is 3 and whose address is the record's own sets group and isOther
// (a later pair overwrites an earlier one); raidManagementValid 3 sets
// raidValid. Returns 1 when a pair matched, else 0 (also on every failure,
// which leaves the record unchanged).
int checkEsxiSetting(ComponentInfo& component);

}  // namespace com
