/*
 * Checks that com::upperAscii upper-cases only ASCII letters and keeps empty text empty.
 */
#include "common/ascii_case.h"

#include <gtest/gtest.h>

namespace {

TEST(UpperAscii, OnlyAsciiLettersAreUpperCased) {
  EXPECT_EQ(com::upperAscii("az-AZ_09\xe3\x81\x82"), "AZ-AZ_09\xe3\x81\x82");
  EXPECT_EQ(com::upperAscii(""), "");
}

}  // namespace
