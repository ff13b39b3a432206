/*
 * Checks that a Pending value answers only its latest non-empty id, at most once, and survives a
 * take its test refuses.
 */
#include "core/pending.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvex::core {
namespace {

TEST(Pending, HonoursOnlyTheLatestIdAndOnlyOnce) {
  Pending<std::string> pending;
  EXPECT_EQ(pending.Take(""), std::nullopt);
  pending.Put("A", "first");
  // The second Put replaces the first, so "A" no longer names anything and only "B" does.
  pending.Put("B", "second");
  EXPECT_EQ(pending.Take("A"), std::nullopt);
  EXPECT_EQ(pending.Peek("B"), "second");
  EXPECT_EQ(pending.Take("B"), "second");
  // After a successful take the value is gone, so neither a second take nor a peek finds it.
  EXPECT_EQ(pending.Take("B"), std::nullopt);
  EXPECT_EQ(pending.Peek("B"), std::nullopt);
}

TEST(Pending, AnEmptyIdNeverNamesIt) {
  Pending<std::string> pending;
  pending.Put("", "value");
  EXPECT_EQ(pending.Peek(""), std::nullopt);
  EXPECT_EQ(pending.Take(""), std::nullopt);
}

// A value the caller refuses stays pending for a later take that fits.
TEST(Pending, KeepsWhatTheCallerRefuses) {
  Pending<std::string> pending;
  pending.Put("A", "codex");
  // The refused take must leave "codex" pending for the next take that accepts it.
  EXPECT_EQ(pending.Take("A", [](const std::string& v) { return v == "claude"; }), std::nullopt);
  EXPECT_EQ(pending.Take("A", [](const std::string& v) { return v == "codex"; }), "codex");
  EXPECT_EQ(pending.Take("A"), std::nullopt);
}

}  // namespace
}  // namespace quorvex::core
