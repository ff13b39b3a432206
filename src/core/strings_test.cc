#include "core/strings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvex::core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(StringsTest, SplitKeepsEmptyPieces) {
  EXPECT_THAT(Split("a..b", '.'), ElementsAre("a", "", "b"));
  EXPECT_THAT(Split("", '.'), ElementsAre(""));
  EXPECT_THAT(Split("/x/", '/'), ElementsAre("", "x", ""));
}

TEST(StringsTest, FieldsAreTheRunsBetweenWhiteSpace) {
  EXPECT_THAT(Fields("  update \t--yes\r\n"), ElementsAre("update", "--yes"));
  EXPECT_THAT(Fields(" \t\r\n"), IsEmpty());
  EXPECT_THAT(Fields("one"), ElementsAre("one"));
}

}  // namespace
}  // namespace quorvex::core
