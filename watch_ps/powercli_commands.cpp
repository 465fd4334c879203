/*
 * Finds an item's row by scanning the fixed table and comparing names exactly.
 */
#include "watch_ps/powercli_commands.h"

namespace watch_ps {

const PowerCliCommand* findPowerCliCommand(const std::string& item) {
  for (const PowerCliCommand& row : kPowerCliCommands) {
    if (item == row.item) return &row;
  }
  return nullptr;
}

}  // namespace watch_ps
