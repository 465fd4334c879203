/*
 * Reads the consent value through the platform registry; a read failure or any value but 1 means
 * no consent.
 */
#include "common/agreement.h"

#include <cstdint>

#include "common/log.h"
#include "plat/registry.h"

namespace com {

bool hasAgreement() {
  uint32_t value = 0;
  if (plat::regReadDword(kAgreementKey, kAgreementValue, value) != 0) {
    writeLog(kLogInfo, "Registry Key is not found.");
    return false;
  }
  return value == 1;
}

}  // namespace com
