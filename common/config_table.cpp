/*
 * Holds the live collection table and the settings variables, and finds rows in it by setter kind
 * or by key, always returning the first match.
 */
#include "common/config_table.h"

#include <cstring>

namespace com {

ConfigItem gConfigTable[kConfigItemCount] = {};

bool gStartCollection = true;
int gLogLifeTime = 4;
int gCurrLifeTime = 1;
int gLogSaveMaxSize = 4000;
int gCurrSaveMaxSize = 3000;

void resetConfigTable() {
  // Copying whole rows restores both the keys and the values.
  for (std::size_t i = 0; i < kConfigItemCount; ++i) gConfigTable[i] = kDefaultConfigTable[i];
}

const ConfigItem* findConfigRowByKind(int kind) {
  for (const ConfigItem& row : gConfigTable) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

int configValueByKind(int kind, int fallback) {
  const ConfigItem* row = findConfigRowByKind(kind);
  return row != nullptr ? row->value : fallback;
}

const ConfigItem* findConfigRowByKey(const char* key) {
  for (const ConfigItem& row : gConfigTable) {
    // Rows without a key, as in the all-zero table before the first reset, are skipped.
    if (row.key != nullptr && std::strcmp(row.key, key) == 0) return &row;
  }
  return nullptr;
}

}  // namespace com
