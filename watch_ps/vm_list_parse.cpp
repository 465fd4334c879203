// The reading half of the VM list: dummyData's text to VmInfo records.
#include "watch_ps/vm_list.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "common/log.h"
#include "common/safe_word.h"
#include "watch_ps/func_log.h"
#include "watch_ps/line_patterns.h"
#include "watch_ps/text_split.h"
#include "watch_ps/thread_text.h"

namespace watch_ps {

namespace {

constexpr const char* kFunction = "getVmlist";
constexpr const char* kPoweredOn = "PoweredOn";
constexpr const char* kWindowsGuest = "windowsGuest";
constexpr const char* kNoAddresses = "{}";

// One format-list block: the key that starts each record and the two keys
// read from it.
struct BlockLayout {
  const char* tag;  // "  (1st block)"
  const char* recordKey;
  const char* keys[2];
};

constexpr BlockLayout kVmBlock = {"  (1st block)", "Id", {"PersistentId", "PowerState"}};
constexpr BlockLayout kGuestBlock = {"  (2nd block)", "VmId", {"IPAddress", "GuestFamily"}};

// One record of a block: its id and the values of the layout's keys, with
// whether each key occurred.
struct BlockRecord {
  std::string id;
  std::string values[2];
  bool found[2] = {false, false};
};

void warn(const std::string& text) { writeFuncLog(com::kLogWarn, kFunction, text); }

bool debugging() { return com::gLogLevel <= com::kLogDebug; }

void debug(const std::string& text) { writeFuncLog(com::kLogDebug, kFunction, threadIdText() + text); }

// Sets the record's value of the first of the layout's keys that occurs in
// the line (the key line with its continuation already joined).
void readKeyLine(const BlockLayout& layout, const std::string& line, BlockRecord& record) {
  for (int k = 0; k < 2; ++k) {
    if (line.find(layout.keys[k]) == std::string::npos) continue;
    record.values[k] = stripKeyPrefix(line, layout.keys[k]);
    record.found[k] = true;
    return;
  }
}

// The records of one block, in order. 1 after the WARN when it has none.
int readBlock(const std::string& block, const BlockLayout& layout, std::vector<BlockRecord>& records) {
  std::vector<std::string> pieces;
  splitAtLineKey(block, layout.recordKey, pieces);
  if (pieces.size() < 2) {
    warn(std::string(layout.tag) + " vctVmdata.size() < 2. size : " + std::to_string(pieces.size()));
    return 1;
  }
  for (std::size_t p = 1; p < pieces.size(); ++p) {
    std::vector<std::string> lines;
    splitByString(pieces[p], "\n", lines);
    if (lines.size() < 3) {
      warn(std::string(layout.tag) + " vctVmdataLine.size() < 3. size : " + std::to_string(lines.size()));
      continue;
    }
    BlockRecord record;
    record.id = lines[0];
    for (std::size_t u = 1; u < lines.size();) {
      int count = 0;
      std::string value;
      if (parseFormatList(lines, u, count, value) == 0) readKeyLine(layout, value, record);
      u += static_cast<std::size_t>(count) + 1;
    }
    records.push_back(std::move(record));
  }
  return 0;
}

// A guest guid names the guest's work folder and, with "_" as the separator,
// its marker files and archive: one that is not a plain word cannot be collected.
bool isUsableGuestGuid(const std::string& guid) {
  return com::isSafeArchiveWord(guid) && guid.find('_') == std::string::npos;
}

std::vector<std::string> addressesOf(const std::string& listText) {
  std::vector<std::string> pieces;
  splitByChar(listText, ",", pieces);
  std::vector<std::string> addresses;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (debugging()) debug(" vcttmp[" + std::to_string(k) + "] = " + pieces[k]);
    std::string address;
    for (const char c : pieces[k]) {
      if (c != '{' && c != '}' && c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r') {
        address.push_back(c);
      }
    }
    if (debugging()) debug(" ipad = " + address);
    addresses.push_back(std::move(address));
  }
  return addresses;
}

VmInfo joinRecords(const BlockRecord& vm, const BlockRecord& guest) {
  VmInfo info;
  info.powerState = vm.values[1];
  info.guestGuid = vm.values[0];
  info.guestFamily = guest.values[1];
  const std::string& addressList = guest.values[0];
  if (addressList != kNoAddresses) {
    info.guestIPAddress = addressesOf(addressList);
    info.enable = info.powerState == kPoweredOn && info.guestFamily == kWindowsGuest ? 1 : 0;
  }
  // Damaged output may lack a key: its text stays empty and the guest is not collected.
  if (!(vm.found[0] && vm.found[1] && guest.found[0] && guest.found[1])) info.enable = 0;
  if (vm.found[0] && !isUsableGuestGuid(info.guestGuid)) {
    writeFuncLog(com::kLogError, kFunction,
                 threadIdText() + " PersistentId is not a word of letters, digits, '.' and '-'; guest not collected. "
                                  "PersistentId = " + info.guestGuid);
    info.enable = 0;
  }
  return info;
}

void logRecords(const std::vector<VmInfo>& vms) {
  if (!debugging()) return;
  debug(" esxiVmList size = " + std::to_string(vms.size()));
  for (std::size_t k = 0; k < vms.size(); ++k) {
    const std::string name = " esxiVmList[" + std::to_string(k) + "]";
    for (std::size_t l = 0; l < vms[k].guestIPAddress.size(); ++l) {
      debug(name + ".guestIPAddress[" + std::to_string(l) + "] = " + vms[k].guestIPAddress[l]);
    }
    debug(name + ".guestGuid = " + vms[k].guestGuid);
    debug(name + ".powerState = " + vms[k].powerState);
    debug(name + ".guestFamily = " + vms[k].guestFamily);
    debug(name + ".enable = " + std::to_string(vms[k].enable));
  }
}

}  // namespace

int parseFormatList(const std::vector<std::string>& lines, std::size_t index, int& count, std::string& value) {
  value.clear();
  count = 0;
  if (index >= lines.size()) return 1;
  value = lines[index];
  const std::size_t column = keyLineValueColumn(value);
  if (column == 0) return 0;
  for (std::size_t next = index + 1; next < lines.size() && isContinuationLine(lines[next]); ++next) {
    ++count;
    if (lines[next].size() > column) value.append(lines[next], column, std::string::npos);
  }
  return 0;
}

int getVmlist(const std::string& output, std::vector<VmInfo>& vms) {
  writeStartLog(kFunction);
  std::vector<std::string> blocks;
  splitByString(output, kDataSeparator, blocks);
  if (blocks.size() != 2) {
    warn("  (1st block) vctVmlist.size() is not 2. ");
    return 1;
  }
  std::vector<BlockRecord> vmRecords;
  std::vector<BlockRecord> guestRecords;
  if (readBlock(blocks[0], kVmBlock, vmRecords) != 0) return 1;
  if (readBlock(blocks[1], kGuestBlock, guestRecords) != 0) return 1;

  // The first guest record of each VmId, as a search in block order finds it.
  std::unordered_map<std::string, const BlockRecord*> guests;
  for (const BlockRecord& guest : guestRecords) guests.emplace(guest.id, &guest);
  for (const BlockRecord& vm : vmRecords) {
    const auto guest = guests.find(vm.id);
    if (guest != guests.end()) vms.push_back(joinRecords(vm, *guest->second));
  }
  logRecords(vms);
  writeEndLog(kFunction);
  return 0;
}

}  // namespace watch_ps
