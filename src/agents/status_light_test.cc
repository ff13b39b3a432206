/*
 * Table test for StatusLight. Each case gives the configuration, ImportInApp, the answer check
 * will return, the expected light, and whether check should have been called at all.
 */
#include "agents/status_light.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/catalog.h"

namespace quorvex::agents {
namespace {

TEST(StatusLightTest, JudgesTheConfigurationAndTheGatewaysAnswer) {
  // There are three gateway answers: accepted; refused with status 401, which must appear in the
  // note; and a plain error such as an unreachable gateway.
  const core::Status accepted = core::Ok();
  const core::Status refused =
      std::unexpected(catalog::ErrKeyRejected{.status = 401, .message = "bad"}.ToError());
  const core::Status silent = std::unexpected(core::Error("connection refused"));
  struct Case {
    const char* name;
    Status status;
    bool importInApp;
    core::Status answer;
    Light want;
    // Expected to be true only for a relay configuration that carries a key.
    bool asked;
  };
  // The second case carries a key yet stays yellow without calling check, so the "other" test must
  // come before the key test.
  const std::vector<Case> cases = {
      {"nothing configured", {.State = "none"}, false, accepted, {"gray", ""}, false},
      {"another provider, even with a key",
       {.State = "other", .Key = "sk-x"},
       false,
       accepted,
       {"yellow", ""},
       false},
      {"the relay with a key it accepts",
       {.State = "ours", .Key = "sk-x"},
       false,
       accepted,
       {"green", ""},
       true},
      {"the relay with a key it refuses",
       {.State = "ours", .Key = "sk-x"},
       false,
       refused,
       {"red", "Key 不可用（401）"},
       true},
      {"a gateway that does not answer",
       {.State = "ours", .Key = "sk-x"},
       false,
       silent,
       {"red", "暂时无法验证 Key，请稍后重新检测。"},
       true},
      {"a key the client rewrote",
       {.State = "ours", .KeyUnavailable = true},
       false,
       accepted,
       {"gray", "客户端已改写凭据，工具箱无法核验当前 Key"},
       false},
      {"a key the client's own window keeps",
       {.State = "ours", .KeyUnavailable = true},
       true,
       accepted,
       {"gray", "凭据由 Cherry Studio 管理，请在供应商设置中查看。"},
       false},
      {"the relay without a key",
       {.State = "ours"},
       false,
       accepted,
       {"red", "配置里没有 Key"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Records every key passed to check, so the comparison below proves check ran once with "sk-x"
    // or not at all.
    std::vector<std::string> asked;
    const Light got = StatusLight({.ID = "demo", .ImportInApp = c.importInApp}, c.status,
                                  [&](const std::string& key) {
                                    asked.push_back(key);
                                    return c.answer;
                                  });
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(asked, c.asked ? std::vector<std::string>{"sk-x"} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace quorvex::agents
