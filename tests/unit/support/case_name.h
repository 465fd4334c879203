#pragma once
// Names of parameterised cases, so that CTest lists "Suite.Test/NoFileKeepsINFO"
// rather than the parameter's bytes.
#include <string>

#include <gtest/gtest.h>

namespace qaro_test {

// A case's description as a test name: its ASCII letters and digits, each
// word starting with a capital ("no = at all" gives "NoAtAll").
std::string caseName(const std::string& description);

// The name generator for a case type with a `name` member.
struct CaseName {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return caseName(info.param.name);
  }
};

}  // namespace qaro_test
