/*
 * Table tests for the three error mappers. Check runs each case through a mapper and compares the
 * resulting text. When a case names a constant, Check also requires the result to be that exact
 * value. The helpers build relay refusals and a refused-connection network failure, so each
 * mapper's order of precedence can be checked case by case.
 */
#include "services/errors.h"

#include <gtest/gtest.h>

#include "account/client.h"
#include "account/loopback.h"
#include "account/session.h"
#include "core/context.h"
#include "core/format.h"
#include "netx/errors.h"

namespace quorvex::services {
namespace {

// Builds a relay refusal with the given status and reason. The message is fixed because only the
// status and the reason drive the mappers.
core::Error API(int status, std::string reason) {
  return account::APIError{.Status = status, .Reason = std::move(reason), .Message = "m"}.ToError();
}

// A network failure that netx::IsNetwork recognizes, used to reach the network branch.
core::Error Refused() { return netx::NetFailure("dial tcp 127.0.0.1:9", "connection refused"); }

struct Case {
  std::string name;
  core::Error in;
  std::string want;
  // Leave `same` null when only the text matters, as with freshly built codes that are not
  // identity-checked.
  const core::Error* same = nullptr;  // the single value the result must be
};

// SCOPED_TRACE tags each failure with the case name, since all cases share one loop.
void Check(const std::vector<Case>& cases, core::Error (*mapper)(const core::Error&)) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const core::Error got = mapper(c.in);
    EXPECT_EQ(got.Text(), c.want);
    // The identity check runs only for the constants; results built by Code are new errors each
    // time.
    if (c.same) {
      EXPECT_TRUE(got.Is(*c.same));
    }
  }
}

TEST(UIError, MapsInOrder) {
  // The cases follow the mapper's order. The joined error proves that cancellation wins over
  // network, and the last two show that unmatched errors keep their own text.
  Check(
      {
          {"sign-in required", core::Errorf("me: %w", account::ErrSignInRequired), "need_login",
           &ErrNeedLogin},
          {"denied", account::ErrAuthorizationDenied, "denied", &ErrDenied},
          {"deadline", core::Errorf("get: %w", core::ErrDeadlineExceeded), "timeout", &ErrTimeout},
          {"cancel that also looks like a network failure",
           core::Error::Join({Refused(), core::ErrCanceled}), "canceled", &ErrCanceled},
          {"refused connection", Refused(), Refused().Text() + ": network"},
          {"no sign-in in progress unchanged", account::ErrNoSignIn,
           "account: no sign-in in progress", &account::ErrNoSignIn},
          {"relay refusal unchanged", API(500, "boom"), API(500, "boom").Text()},
      },
      UIError);
}

// Passes a wrapped network failure and checks that the result no longer counts as a network error
// and has no causes.
TEST(UIError, NetworkFormKeepsNoCause) {
  const core::Error got = UIError(core::Errorf("me: %w", Refused()));
  EXPECT_FALSE(netx::IsNetwork(got));
  EXPECT_TRUE(got.Causes().empty());
}

// The 404 API_KEY_EXISTS case pins that the reason is checked before the status. The final three
// pin that cancellation, deadline and network failures are not mapped.
TEST(KeyActionError, ReasonBeforeStatus) {
  Check(
      {
          {"sign-in required", account::ErrSignInRequired, "need_login", &ErrNeedLogin},
          {"exists, even with 404", API(404, "API_KEY_EXISTS"), "key_exists"},
          {"group not found", API(400, "GROUP_NOT_FOUND"), "key_group_changed"},
          {"group not allowed", API(403, "GROUP_NOT_ALLOWED"), "key_group_changed"},
          {"gone", API(404, "API_KEY_NOT_FOUND"), "key_gone"},
          {"too short", API(400, "API_KEY_TOO_SHORT"), "key_invalid"},
          {"bad characters", API(400, "API_KEY_INVALID_CHARS"), "key_invalid"},
          {"count", API(400, "API_KEY_COUNT_EXCEEDED"), "key_count_limit"},
          {"other reason 404", API(404, "not_found"), "key_create_unavailable"},
          {"other reason 405", API(405, "x"), "key_create_unavailable"},
          {"throttled", API(429, "slow_down"), "key_throttled"},
          {"other status", API(500, "x"), "key_request_failed"},
          {"wrapped reason", core::Errorf("create: %w", API(409, "API_KEY_EXISTS")), "key_exists"},
          {"cancelled call", core::ErrCanceled, "key_request_failed"},
          {"deadline", core::ErrDeadlineExceeded, "key_request_failed"},
          {"network", Refused(), "key_request_failed"},
      },
      KeyActionError);
}

// The 404 with a known key reason shows that the status check comes before any reason handling.
// The remaining cases fall through to UIError's rules.
TEST(UsageError, NotFoundThenUIError) {
  Check(
      {
          {"404", API(404, "not_found"), "usage_unavailable", &ErrUsageUnavailable},
          {"404 with a reason", API(404, "API_KEY_NOT_FOUND"), "usage_unavailable"},
          {"sign-in required", account::ErrSignInRequired, "need_login", &ErrNeedLogin},
          {"cancelled", core::ErrCanceled, "canceled", &ErrCanceled},
          {"network", Refused(), Refused().Text() + ": network"},
          {"500", API(500, "x"), API(500, "x").Text()},
      },
      UsageError);
}

}  // namespace
}  // namespace quorvex::services
