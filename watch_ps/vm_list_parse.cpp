#include "watch_ps/vm_list.h"

namespace watch_ps {

int parseFormatList(const std::vector<std::string>& lines, std::size_t index, int& count, std::string& value) {
  value.clear();
  count = 0;
  if (index >= lines.size()) return 1;
  value = lines[index];
  return 0;
}

int getVmlist(const std::string& output, std::vector<VmInfo>& vms) {
  (void)output;
  (void)vms;
  return 1;
}

}  // namespace watch_ps
