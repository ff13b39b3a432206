/*
 * Checks equal, different, prefix and empty values; the prefix case stops at the length check
 * before any bytes are compared.
 */
#include "crypto/compare.h"

#include <gtest/gtest.h>

namespace quorvex::crypto {
namespace {

TEST(ConstantTimeEqual, ComparesWholeValues) {
  EXPECT_TRUE(ConstantTimeEqual("", ""));
  EXPECT_TRUE(ConstantTimeEqual("state-123", "state-123"));
  EXPECT_FALSE(ConstantTimeEqual("state-123", "state-124"));
  EXPECT_FALSE(ConstantTimeEqual("state-12", "state-123"));
  EXPECT_FALSE(ConstantTimeEqual("", "x"));
}

}  // namespace
}  // namespace quorvex::crypto
