#include "watch_ps/esxi_manage.h"

#include "common/esxi_setting.h"
#include "common/log.h"
#include "watch_ps/func_log.h"

namespace watch_ps {

int checkEsxiManage(std::vector<com::ComponentInfo>& components) {
  const char* const kFunction = "checkEsxiManage";
  writeFuncLog(com::kLogTrace, kFunction, " start.");
  for (com::ComponentInfo& component : components) {
    writeFuncLog(com::kLogDebug, kFunction, "ipadrs:" + component.ipAddr + " guid:" + component.guid);
    // What counts is the group the check leaves in the record.
    com::checkEsxiSetting(component);
  }
  writeFuncLog(com::kLogTrace, kFunction, " end.");
  return 0;
}

}  // namespace watch_ps
