/*
 * Tests that Is follows %w wraps and joins but not equal texts or %v, and that As finds payloads
 * through wraps and beside causes.
 */
#include "core/error.h"

#include <gtest/gtest.h>

#include "core/format.h"

namespace quorvex::core {
namespace {

const Error ErrSentinel("sentinel");

struct StatusPayload {
  int status;
};

TEST(Error, SentinelIsFoundThroughWrapsAndJoins) {
  Error wrapped = Errorf("%s: %w", "/tmp/a.json", ErrSentinel);
  Error twice = Errorf("outer: %w", wrapped);
  // Join puts each text on its own line and still finds the sentinel two wraps down.
  Error joined = Error::Join({Error("first"), twice});

  EXPECT_TRUE(twice.Is(ErrSentinel));
  EXPECT_TRUE(joined.Is(ErrSentinel));
  EXPECT_EQ(twice.Text(), "outer: /tmp/a.json: sentinel");
  EXPECT_EQ(joined.Text(), "first\nouter: /tmp/a.json: sentinel");
}

TEST(Error, EqualTextIsNotIdentity) {
  EXPECT_FALSE(Error("sentinel").Is(ErrSentinel));
  // %v prints the text but records no cause, so the result has an identity of its own.
  EXPECT_FALSE(Errorf("%s: %v", "x", ErrSentinel).Is(ErrSentinel)) << "%v does not wrap";
}

TEST(Error, PayloadIsFoundThroughWraps) {
  Error api = Error::WithPayload("gateway 502: bad", StatusPayload{502});
  Error wrapped = Errorf("catalog: %w", api);
  ASSERT_NE(wrapped.As<StatusPayload>(), nullptr);
  EXPECT_EQ(wrapped.As<StatusPayload>()->status, 502);
  EXPECT_EQ(Error("plain").As<StatusPayload>(), nullptr);
}

TEST(Error, PayloadWithCausesKeepsBoth) {
  Error e = Error::WithPayload("Get \"x\": sentinel", StatusPayload{1}, {ErrSentinel});
  EXPECT_TRUE(e.Is(ErrSentinel));
  ASSERT_NE(e.As<StatusPayload>(), nullptr);
  EXPECT_EQ(e.As<StatusPayload>()->status, 1);
}

}  // namespace
}  // namespace quorvex::core
