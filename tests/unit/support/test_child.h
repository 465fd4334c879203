#pragma once
// The test child program (tests/fakes/qaro_test_child) with its arguments,
// written as the system writes program names; the POSIX build drops ".exe".
#include <string>
#include <utility>
#include <vector>

#include "plat/process.h"

namespace qaro_test {

inline plat::Command testChild(std::vector<std::string> args) {
  return plat::Command{std::string(QARO_FAKES_DIR) + "/qaro_test_child.exe", std::move(args)};
}

}  // namespace qaro_test
