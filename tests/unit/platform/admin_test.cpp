/*
 * Checks that the deny-admin test variable can only remove rights: set to "1" it forces false,
 * while "0" or unset leaves the real answer.
 */
#include "plat/admin.h"

#include <gtest/gtest.h>

#include "plat/environment.h"

namespace {

TEST(AdminTest, TheTestSeamOnlyTakesRightsAway) {
  const bool real = plat::isUserAdmin();
  plat::setEnvironment("QARO_TEST_DENY_ADMIN", "1");
  EXPECT_FALSE(plat::isUserAdmin());
  plat::setEnvironment("QARO_TEST_DENY_ADMIN", "0");
  EXPECT_EQ(plat::isUserAdmin(), real);
  plat::unsetEnvironment("QARO_TEST_DENY_ADMIN");
  EXPECT_EQ(plat::isUserAdmin(), real);
}

}  // namespace
