// Whether a process runs is told by its id alone: this test's own process
// runs, an id that no process can have does not, nor does a child that has
// ended and been waited for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plat/environment.h"
#include "plat/process.h"
#include "support/scratch_dir.h"
#include "support/test_child.h"

namespace {

TEST(ProcessRunning, IsToldByTheIdAlone) {
  const struct {
    unsigned long id;
    bool running;
    const char* what;
  } cases[] = {
      {plat::currentProcessId(), true, "this test"},
      {0, false, "no process (POSIX kill would take it for our own group)"},
      {0x7FFFFFF0UL, false, "far beyond the ids either system hands out"},
      {4294967294UL, false, "beyond a POSIX pid_t"},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::isProcessRunning(c.id), c.running) << c.what;
}

TEST(ProcessRunning, AChildWaitedForIsNot) {
  qaro_test::ScratchDir dir;
  const std::string idFile = dir.file("id");
  int startError = 0;
  ASSERT_EQ(plat::runAndWait(qaro_test::testChild({"--pid-to=" + idFile}), startError), 0);
  const unsigned long id = std::strtoul(qaro_test::readWholeFile(idFile).c_str(), nullptr, 10);
  ASSERT_NE(id, 0UL);
  EXPECT_FALSE(plat::isProcessRunning(id));
}

}  // namespace
