/*
 * Checks the reading of the two-block output of the VM listing into VM records. parseFormatList
 * reads one "Key : value" line of list output together with the blank-led lines that continue its
 * value. getVmlist splits the text at a separator into VM records and guest records, joins them by
 * VM id in the order of the first block, and enables a record only for a powered-on Windows guest
 * with addresses and a plain-word PersistentId. The tests compare records, result codes and run
 * log lines, including warnings for wrongly shaped output and parsing on a worker thread's stack.
 */
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/run_log_capture.h"
#include "plat/environment.h"
#include "plat/thread.h"
#include "support/case_name.h"
#include "support/vm_list_output.h"
#include "watch_ps/vm_list.h"

namespace {

using qaro_test::dummyDataOutput;
using qaro_test::guestRecord;
using qaro_test::vmRecord;
using Lines = std::vector<std::string>;

// "guestGuid|powerState|guestFamily|enable|address,address"
std::string describe(const watch_ps::VmInfo& vm) {
  // Addresses are joined with commas; a record without addresses ends in an empty last field, as
  // in "guid-a|PoweredOn|windowsGuest|0|".
  std::string addresses;
  for (const std::string& address : vm.guestIPAddress) addresses += (addresses.empty() ? "" : ",") + address;
  return vm.guestGuid + "|" + vm.powerState + "|" + vm.guestFamily + "|" + std::to_string(vm.enable) + "|" +
         addresses;
}

Lines describeAll(const std::vector<watch_ps::VmInfo>& vms) {
  Lines described;
  for (const watch_ps::VmInfo& vm : vms) described.push_back(describe(vm));
  return described;
}

// Matches the tag getVmlist writes on the calling thread, so whole log lines can be compared.
std::string threadTag() { return "func: getVmlist ThreadId = " + std::to_string(plat::currentThreadId()); }

// ---- parseFormatList ----

struct FormatListCase {
  const char* name;
  Lines lines;
  std::size_t index;
  // 0 when the line at index was read, 1 when index is past the end.
  int result;
  // Number of continuation lines consumed after the line at index.
  int count;
  std::string value;
};

// The value column is 14, the width of "IPAddress   : ". The second line starts with 14 blanks, so
// it continues the address list.
const Lines kWrappedAddresses = {"IPAddress   : {198.51.100.21,", "              fe80::250:56ff:fe9c:1234}",
                                 "GuestFamily : windowsGuest"};

// "Name : a" puts the column at 7, so each 7-blank line adds its rest ("b", "c", "d"), and the
// empty line stops the run before "e", giving count 3. In "A : b : c" the last colon and blank
// leave column 8, so "        dd" appends "dd". The 5-character "   x}" is shorter than column 14,
// so it is counted but adds nothing.
const FormatListCase kFormatListCases[] = {
    {"wrapped address list ending in a comma is joined", kWrappedAddresses, 0, 0, 1,
     "IPAddress   : {198.51.100.21,fe80::250:56ff:fe9c:1234}"},
    {"blank led line is itself", kWrappedAddresses, 1, 0, 0, "              fe80::250:56ff:fe9c:1234}"},
    {"key line without continuation", kWrappedAddresses, 2, 0, 0, "GuestFamily : windowsGuest"},
    {"index past the end", kWrappedAddresses, 3, 1, 0, ""},
    {"no lines", {}, 0, 1, 0, ""},
    {"short continuation is counted but adds nothing",
     {"IPAddress   : {198.51.100.21,", "   x}", "GuestFamily : windowsGuest"}, 0, 0, 1, "IPAddress   : {198.51.100.21,"},
    {"several continuation lines end at an empty line",
     {"Name : a", "       b", "       c", "       d", "", "       e"}, 0, 0, 3, "Name : abcd"},
    {"a line without a colon and blank reads no continuation", {"banner line", "  indented"}, 0, 0, 0, "banner line"},
    {"the value column is after the last colon and blank", {"A : b : c", "        dd"}, 0, 0, 1, "A : b : cdd"},
    {"a tab led line is no continuation", {"Name : a", "\tb"}, 0, 0, 0, "Name : a"},
};

class ParseFormatList : public ::testing::TestWithParam<FormatListCase> {};

TEST_P(ParseFormatList, ReadsTheLineAndItsContinuation) {
  const FormatListCase& c = GetParam();
  // Both outputs start stale, so every case, failing ones too, shows they are overwritten: past
  // the end, count becomes 0 and value empty.
  int count = -1;
  std::string value = "stale";
  EXPECT_EQ(watch_ps::parseFormatList(c.lines, c.index, count, value), c.result);
  EXPECT_EQ(count, c.count);
  EXPECT_EQ(value, c.value);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseFormatList, ::testing::ValuesIn(kFormatListCases), qaro_test::CaseName());

// ---- getVmlist ----

class GetVmlist : public ::testing::Test {
 protected:
  // Lines of the run log at WARN and above.
  Lines problems() const {
    Lines found;
    for (const std::string& line : log.lines()) {
      // A prefix test: rfind from position 0 can match only at the start.
      if (line.rfind("WARN ", 0) == 0 || line.rfind("ERROR ", 0) == 0) found.push_back(line);
    }
    return found;
  }

  qaro_test::RunLogCapture log;
  std::vector<watch_ps::VmInfo> vms;
};

// Two records joined, a powered-off one, a wrapped IPv6 list, a VM without
// guest record and a guest record without VM.
const std::string kRealisticOutput = dummyDataOutput(
    vmRecord("VirtualMachine-vm-101", "5012a3b4-c5d6-e7f8-9012-3456789abc01", "PoweredOn") +
        vmRecord("VirtualMachine-vm-102", "5012a3b4-c5d6-e7f8-9012-3456789abc02", "PoweredOff") +
        vmRecord("VirtualMachine-vm-103", "5012a3b4-c5d6-e7f8-9012-3456789abc03", "PoweredOn") +
        vmRecord("VirtualMachine-vm-104", "5012a3b4-c5d6-e7f8-9012-3456789abc04", "PoweredOn"),
    guestRecord("VirtualMachine-vm-999", "{198.51.100.99}", "windowsGuest") +
        guestRecord("VirtualMachine-vm-103",
                    "{198.51.100.23, fe80::250:56ff:fe9c:5678,\n"
                    "              2001:db8::23}",
                    "windowsGuest") +
        guestRecord("VirtualMachine-vm-101", "{198.51.100.21, fe80::250:56ff:fe9c:1234}", "windowsGuest") +
        guestRecord("VirtualMachine-vm-102", "{198.51.100.22}", "windowsGuest"));

TEST_F(GetVmlist, ReadsARealisticOutputInTheOrderOfTheFirstBlock) {
  ASSERT_EQ(watch_ps::getVmlist(kRealisticOutput, vms), 0);
  // vm-104 has no guest record and vm-999 no VM record, so neither appears. vm-102 is kept but not
  // enabled because it is powered off. vm-103's wrapped list yields three addresses with blanks
  // trimmed.
  EXPECT_EQ(describeAll(vms),
            (Lines{"5012a3b4-c5d6-e7f8-9012-3456789abc01|PoweredOn|windowsGuest|1|198.51.100.21,fe80::250:56ff:fe9c:1234",
                   "5012a3b4-c5d6-e7f8-9012-3456789abc02|PoweredOff|windowsGuest|0|198.51.100.22",
                   "5012a3b4-c5d6-e7f8-9012-3456789abc03|PoweredOn|windowsGuest|1|198.51.100.23,fe80::250:56ff:fe9c:"
                   "5678,2001:db8::23"}));
  EXPECT_EQ(problems(), Lines{});
}

TEST_F(GetVmlist, LogsEachAddressPieceAndEachRecordAtDebug) {
  const std::string output = dummyDataOutput(vmRecord("vm-1", "guid-a", "PoweredOn"),
                                             guestRecord("vm-1", "{198.51.100.21,\n              fe80::1}",
                                                         "windowsGuest"));
  ASSERT_EQ(watch_ps::getVmlist(output, vms), 0);
  const std::string tag = threadTag();
  // Each piece of the split address list is logged raw as vcttmp[i], brace included, then trimmed
  // as ipad. The summary of each record follows.
  EXPECT_EQ(log.lines(), (Lines{
                             "TRACE " + tag + " start.",
                             "DEBUG " + tag + " vcttmp[0] = {198.51.100.21",
                             "DEBUG " + tag + " ipad = 198.51.100.21",
                             "DEBUG " + tag + " vcttmp[1] = fe80::1}",
                             "DEBUG " + tag + " ipad = fe80::1",
                             "DEBUG " + tag + " esxiVmList size = 1",
                             "DEBUG " + tag + " esxiVmList[0].guestIPAddress[0] = 198.51.100.21",
                             "DEBUG " + tag + " esxiVmList[0].guestIPAddress[1] = fe80::1",
                             "DEBUG " + tag + " esxiVmList[0].guestGuid = guid-a",
                             "DEBUG " + tag + " esxiVmList[0].powerState = PoweredOn",
                             "DEBUG " + tag + " esxiVmList[0].guestFamily = windowsGuest",
                             "DEBUG " + tag + " esxiVmList[0].enable = 1",
                             "TRACE " + tag + " end.",
                         }));
}

struct EnableCase {
  const char* name;
  std::string ipAddress;
  std::string powerState;
  std::string guestFamily;
  std::string expected;
};

// Only exact "PoweredOn" and "windowsGuest" with at least one address enable a record. A trailing
// blank, other capitalisation, an empty list, another state or another family all leave enable 0,
// while the texts are kept as given.
const EnableCase kEnableCases[] = {
    {"powered on windows guest", "{198.51.100.21}", "PoweredOn", "windowsGuest", "guid-a|PoweredOn|windowsGuest|1|198.51.100.21"},
    {"family with a trailing blank", "{198.51.100.21}", "PoweredOn", "windowsGuest ",
     "guid-a|PoweredOn|windowsGuest |0|198.51.100.21"},
    {"family with a capital", "{198.51.100.21}", "PoweredOn", "WindowsGuest", "guid-a|PoweredOn|WindowsGuest|0|198.51.100.21"},
    {"no addresses", "{}", "PoweredOn", "windowsGuest", "guid-a|PoweredOn|windowsGuest|0|"},
    {"power state in lower case", "{198.51.100.21}", "poweredOn", "windowsGuest", "guid-a|poweredOn|windowsGuest|0|198.51.100.21"},
    {"suspended", "{198.51.100.21}", "Suspended", "windowsGuest", "guid-a|Suspended|windowsGuest|0|198.51.100.21"},
    {"linux guest", "{198.51.100.21}", "PoweredOn", "linuxGuest", "guid-a|PoweredOn|linuxGuest|0|198.51.100.21"},
};

class GetVmlistEnable : public ::testing::TestWithParam<EnableCase> {};

TEST_P(GetVmlistEnable, OnlyAPoweredOnWindowsGuestWithAddressesIsEnabled) {
  const EnableCase& c = GetParam();
  std::vector<watch_ps::VmInfo> vms;
  ASSERT_EQ(watch_ps::getVmlist(dummyDataOutput(vmRecord("vm-1", "guid-a", c.powerState),
                                                guestRecord("vm-1", c.ipAddress, c.guestFamily)),
                                vms),
            0);
  EXPECT_EQ(describeAll(vms), Lines{c.expected});
}

INSTANTIATE_TEST_SUITE_P(Cases, GetVmlistEnable, ::testing::ValuesIn(kEnableCases), qaro_test::CaseName());

struct ShapeCase {
  const char* name;
  std::string output;
  int result;
  Lines warnings;  // without "WARN func: getVmlist"
  Lines records;
};

const std::string kVm = vmRecord("vm-1", "guid-a", "PoweredOn");
const std::string kGuestRecord = guestRecord("vm-1", "{198.51.100.21}", "windowsGuest");
const std::string kRecord = "guid-a|PoweredOn|windowsGuest|1|198.51.100.21";

// The text must split into exactly two blocks at "[data-separator]", and each block must hold at
// least two pieces, or the result is 1 and no record is read. A record of fewer than three lines
// is skipped with a warning, while the others are still read and the result stays 0.
const ShapeCase kShapeCases[] = {
    {"no separator", "\n" + kVm + kGuestRecord, 1, {"  (1st block) vctVmlist.size() is not 2. "}, {}},
    {"two separators", dummyDataOutput(kVm, kGuestRecord) + "[data-separator]\n", 1,
     {"  (1st block) vctVmlist.size() is not 2. "}, {}},
    {"empty text", "", 1, {"  (1st block) vctVmlist.size() is not 2. "}, {}},
    {"host without VMs", dummyDataOutput("", ""), 1, {"  (1st block) vctVmdata.size() < 2. size : 1"}, {}},
    {"nothing before the separator", "[data-separator]\n" + kGuestRecord, 1, {"  (1st block) vctVmdata.size() < 2. size : 0"}, {}},
    {"no guest records", dummyDataOutput(kVm, ""), 1, {"  (2nd block) vctVmdata.size() < 2. size : 1"}, {}},
    {"nothing after the separator", "\n" + kVm + "[data-separator]", 1, {"  (2nd block) vctVmdata.size() < 2. size : 0"},
     {}},
    // A record of its Id line alone, directly followed by the next record.
    {"a two line VM record is skipped", dummyDataOutput("Id           : vm-2\n" + kVm, kGuestRecord), 0,
     {"  (1st block) vctVmdataLine.size() < 3. size : 2"}, {kRecord}},
    {"a two line guest record is skipped", dummyDataOutput(kVm, "VmId        : vm-1\n" + kGuestRecord), 0,
     {"  (2nd block) vctVmdataLine.size() < 3. size : 2"}, {kRecord}},
};

class GetVmlistShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(GetVmlistShape, WarnsAboutOutputOfTheWrongShape) {
  const ShapeCase& c = GetParam();
  qaro_test::RunLogCapture log;
  std::vector<watch_ps::VmInfo> vms;
  EXPECT_EQ(watch_ps::getVmlist(c.output, vms), c.result);
  EXPECT_EQ(describeAll(vms), c.records);
  Lines warnings;
  for (const std::string& line : log.lines()) {
    if (line.rfind("WARN ", 0) == 0 || line.rfind("ERROR ", 0) == 0) warnings.push_back(line);
  }
  Lines expected;
  // The table holds only the suffix after the fixed "WARN func: getVmlist" prefix; these warnings
  // carry no thread tag.
  for (const std::string& warning : c.warnings) expected.push_back("WARN func: getVmlist" + warning);
  EXPECT_EQ(warnings, expected);
  // A text that is refused leaves no exit line.
  const std::string end = "TRACE " + threadTag() + " end.";
  // A refused text returns before the exit trace, so the end line appears exactly when the result
  // is 0.
  EXPECT_EQ(log.contains(end), c.result == 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetVmlistShape, ::testing::ValuesIn(kShapeCases), qaro_test::CaseName());

TEST_F(GetVmlist, AppendsToTheRecordsItIsGiven) {
  vms.resize(1);
  vms[0].guestGuid = "earlier";
  ASSERT_EQ(watch_ps::getVmlist(dummyDataOutput(kVm, kGuestRecord), vms), 0);
  // The earlier entry is kept untouched and the parsed record follows it; a default record shows
  // empty texts and enable 0.
  EXPECT_EQ(describeAll(vms), (Lines{"earlier|||0|", kRecord}));
}

TEST_F(GetVmlist, ARecordLackingAKeyHasAnEmptyTextAndIsNotEnabled) {
  // vm-1 to vm-4 each lack one key in turn, and vm-5 has all. A missing key leaves its field empty
  // and disables the record without any warning, so only vm-5 is enabled.
  const std::string vmsText = "Id           : vm-1\nPersistentId : guid-a\n\n\n" +  // no PowerState
                              vmRecord("vm-2", "guid-b", "PoweredOn") +
                              "Id           : vm-3\nPowerState   : PoweredOn\n\n" +  // no PersistentId
                              vmRecord("vm-4", "guid-d", "PoweredOn") + vmRecord("vm-5", "guid-e", "PoweredOn");
  const std::string guestsText = guestRecord("vm-1", "{198.51.100.21}", "windowsGuest") +
                                 "VmId        : vm-2\nGuestFamily : windowsGuest\n\n" +  // no IPAddress
                                 guestRecord("vm-3", "{198.51.100.23}", "windowsGuest") +
                                 "VmId        : vm-4\nIPAddress   : {198.51.100.24}\n\n" +  // no GuestFamily
                                 guestRecord("vm-5", "{198.51.100.25}", "windowsGuest");
  ASSERT_EQ(watch_ps::getVmlist(dummyDataOutput(vmsText, guestsText), vms), 0);
  EXPECT_EQ(describeAll(vms), (Lines{"guid-a||windowsGuest|0|198.51.100.21", "guid-b|PoweredOn|windowsGuest|0|",
                                     "|PoweredOn|windowsGuest|0|198.51.100.23", "guid-d|PoweredOn||0|198.51.100.24",
                                     "guid-e|PoweredOn|windowsGuest|1|198.51.100.25"}));
  EXPECT_EQ(problems(), Lines{});
}

TEST_F(GetVmlist, APersistentIdThatIsNotAPlainWordIsNotEnabled) {
  // "5012_a3b4" fails on the underscore, and ".." is refused although made only of allowed
  // characters. Each refused id is still recorded with its text, not enabled, with one ERROR line.
  // The accepted "5012a3b4-c5d6.e7f8" shows that letters, digits, '-' and '.' pass.
  const char* const kUnsafe[] = {"5012_a3b4", "..", "a\\b", "a b", "a/b", ""};
  std::string vmsText;
  std::string guestsText;
  for (std::size_t i = 0; i < std::size(kUnsafe); ++i) {
    const std::string id = "vm-" + std::to_string(i);
    vmsText += vmRecord(id, kUnsafe[i], "PoweredOn");
    guestsText += guestRecord(id, "{198.51.100.21}", "windowsGuest");
  }
  vmsText += vmRecord("vm-ok", "5012a3b4-c5d6.e7f8", "PoweredOn");
  guestsText += guestRecord("vm-ok", "{198.51.100.22}", "windowsGuest");
  ASSERT_EQ(watch_ps::getVmlist(dummyDataOutput(vmsText, guestsText), vms), 0);
  ASSERT_EQ(vms.size(), std::size(kUnsafe) + 1);
  Lines expected;
  for (std::size_t i = 0; i < std::size(kUnsafe); ++i) {
    EXPECT_EQ(vms[i].guestGuid, kUnsafe[i]);
    EXPECT_EQ(vms[i].enable, 0) << kUnsafe[i];
    expected.push_back("ERROR " + threadTag() +
                       " PersistentId is not a word of letters, digits, '.' and '-'; guest not collected. "
                       "PersistentId = " + kUnsafe[i]);
  }
  EXPECT_EQ(vms.back().enable, 1);
  EXPECT_EQ(problems(), expected);
}

// Under Wine a worker's stack is the executable's default reserve (2 MB with
// MinGW), and std::regex's recursion per character needs more for a line of a
// few thousand characters: these run on a thread started as the workers are.
template <typename Body>
void onWorkerThread(Body body) {
  std::promise<void> done;
  std::future<void> ended = done.get_future();
  // body and done are captured by reference; the wait below keeps both alive until the thread has
  // set the promise. If the start fails, the assertion returns at once without waiting.
  ASSERT_TRUE(plat::startDetachedThread([&body, &done] {
    body();
    done.set_value();
  }));
  ended.wait();
}

TEST_F(GetVmlist, ALongLineAndALongWrappedValueParseOnAWorkerThread) {
  std::string oneLine = "{";
  std::vector<std::string> oneLineAddresses;
  // Addresses are added until the one-line list passes 10000 characters, and each is kept for a
  // piece-by-piece comparison.
  for (int i = 0; oneLine.size() < 10000; ++i) {
    oneLineAddresses.push_back("2001:db8::" + std::to_string(i));
    oneLine += (i == 0 ? "" : ", ") + oneLineAddresses.back();
  }
  oneLine += "}";
  std::string wrapped = "{198.51.100.1,";
  std::vector<std::string> wrappedAddresses = {"198.51.100.1"};
  for (int i = 0; wrapped.size() < 10000; ++i) {
    wrappedAddresses.push_back("fe80::" + std::to_string(i));
    // Each line is indented to the guest value column, so it joins the IPAddress line as a
    // continuation; the final comma becomes the closing brace.
    wrapped += "\n" + std::string(qaro_test::kGuestValueColumn, ' ') + wrappedAddresses.back() + ",";
  }
  wrapped.back() = '}';
  // A 10000-character line with no colon precedes the output; the VM block must still be read past
  // it.
  const std::string banner(10000, 'x');
  const std::string output =
      banner + dummyDataOutput(vmRecord("vm-1", "guid-a", "PoweredOn") + vmRecord("vm-2", "guid-b", "PoweredOn"),
                               guestRecord("vm-1", oneLine, "windowsGuest") + guestRecord("vm-2", wrapped, "windowsGuest"));
  int result = -1;
  onWorkerThread([&] { result = watch_ps::getVmlist(output, vms); });
  ASSERT_EQ(result, 0);
  ASSERT_EQ(vms.size(), 2u);
  EXPECT_EQ(vms[0].guestIPAddress, oneLineAddresses);
  EXPECT_EQ(vms[1].guestIPAddress, wrappedAddresses);
  EXPECT_EQ(vms[1].enable, 1);
}

TEST_F(GetVmlist, TwoThousandVmsParseOnAWorkerThread) {
  const std::string output = qaro_test::manyVmsOutput(2000);
  int result = -1;
  onWorkerThread([&] { result = watch_ps::getVmlist(output, vms); });
  ASSERT_EQ(result, 0);
  ASSERT_EQ(vms.size(), 2000u);
  // Spot checks at both ends and at index 1997, which the generated output leaves powered off and
  // so not enabled.
  EXPECT_EQ(describe(vms[0]), "5012a3b4-0000-4000-8000-000000000000|PoweredOn|windowsGuest|1|198.51.100.1,2001:db8::0");
  EXPECT_EQ(describe(vms[1999]),
            "5012a3b4-0000-4000-8000-000000001999|PoweredOn|windowsGuest|1|198.51.100.250,2001:db8::1999");
  EXPECT_EQ(describe(vms[1997]),
            "5012a3b4-0000-4000-8000-000000001997|PoweredOff|windowsGuest|0|198.51.100.248,2001:db8::1997");
}

}  // namespace
