/*
 * Checks that com::hasAgreement is true only when the Agreement DWORD under the QAROCollectMG key
 * is exactly 1. The cases cover 0, 1, 2, a missing value and a missing key. Each case writes the
 * key through RegistryFixture from .reg text and captures the run log. The log must hold "Registry
 * Key is not found." just when the value or the key is missing.
 */
#include "common/agreement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_log_capture.h"
#include "support/registry_fixture.h"

namespace {

using qaro_test::RegistryFixture;
using qaro_test::RunLogCapture;

const char kRoot[] = "SOFTWARE\\WOW6432Node\\Telvar\\QAROCollectMG";
const char kSection[] = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Telvar\\QAROCollectMG]\r\n";

struct AgreementCase {
  const char* name;
  const char* values;  // the key's value lines; nullptr: the key is missing
  bool agreed;
  bool notFoundLine;
};

// The suite name holds "Registry": under Wine these tests share the
// machine's registry and must not run side by side.
class AgreementRegistryTest : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(AgreementRegistryTest, OnlyTheNumberOneAgrees) {
  const AgreementCase& c = GetParam();
  // A nullptr gives a "[-HKEY...]" section, which in .reg syntax deletes the key, so KeyMissing
  // starts without it.
  const std::string body = c.values == nullptr ? std::string("[-HKEY_LOCAL_MACHINE\\") + kRoot + "]\r\n"
                                               : std::string(kSection) + c.values;
  RegistryFixture registry(kRoot, body);
  ASSERT_EQ(registry.status(), 0);
  RunLogCapture log;
  EXPECT_EQ(com::hasAgreement(), c.agreed);
  // Zero and Two log nothing: a value that is present but not 1 is refused without a line.
  EXPECT_EQ(log.lines(), c.notFoundLine ? std::vector<std::string>{"INFO Registry Key is not found."}
                                        : std::vector<std::string>{});
}

// The name lambda gives each instance its case name, such as
// Values/AgreementRegistryTest.OnlyTheNumberOneAgrees/One.
INSTANTIATE_TEST_SUITE_P(
    Values, AgreementRegistryTest,
    ::testing::Values(AgreementCase{"One", "\"Agreement\"=dword:00000001\r\n", true, false},
                      AgreementCase{"Zero", "\"Agreement\"=dword:00000000\r\n", false, false},
                      AgreementCase{"Two", "\"Agreement\"=dword:00000002\r\n", false, false},
                      AgreementCase{"ValueMissing", "\"Other\"=dword:00000001\r\n", false, true},
                      AgreementCase{"KeyMissing", nullptr, false, true}),
    [](const ::testing::TestParamInfo<AgreementCase>& info) { return std::string(info.param.name); });

}  // namespace
