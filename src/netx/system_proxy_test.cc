// The user's Windows proxy settings where the system keeps them: the transport reads the
// registry for each request. The test sets the current user's settings for its duration and
// puts back what was there.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "netx/client.h"
#include "platform/fake/environment.h"
#include "platform/registry.h"
#include "testsupport/fake_relay.h"

namespace quorvex::netx {
namespace {

using platform::RegistryValue;
using testsupport::FakeRelay;

// Writes the given values into the real current user's Internet Settings, remembering each earlier
// value or its absence. The destructor puts those back. Construction throws if the key cannot be
// opened or a value cannot be set.
class ScopedInternetSettings {
 public:
  explicit ScopedInternetSettings(const std::map<std::string, RegistryValue>& values) {
    auto key = platform::SystemRegistry().Open(
        platform::RegistryRoot::CurrentUser,
        "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
        platform::RegistryView::Bits64, platform::RegistryAccess::SetValues);
    if (!key) throw std::runtime_error("cannot open the Internet settings: " + key.error().Text());
    key_ = std::move(*key);
    for (const auto& [name, value] : values) {
      auto old = key_->Value(name);
      // nullopt marks a value that did not exist, so the destructor deletes it instead of
      // restoring it.
      saved_.emplace(name, old ? std::optional(*old) : std::nullopt);
      if (!key_->SetValue(name, value)) throw std::runtime_error("cannot set " + name);
    }
  }
  ~ScopedInternetSettings() {
    // Restore failures are ignored, since a destructor has no way to report them.
    for (const auto& [name, old] : saved_) {
      (void)(old ? key_->SetValue(name, *old) : key_->DeleteValue(name));
    }
  }

 private:
  std::unique_ptr<platform::RegistryKey> key_;
  std::map<std::string, std::optional<RegistryValue>> saved_;
};

// The relay plays the system proxy. A request for upstream.test must reach it in proxy form, with
// the whole URL as the target. The request to the relay's own loopback origin must skip the proxy
// and arrive with only its path.
TEST(SystemSettingsTest, TheUsersProxyCarriesRequestsExceptToLoopback) {
  FakeRelay proxy;
  proxy.Handle("GET", "http://upstream.test/path", [](const FakeRelay::Request&) {
    return FakeRelay::Reply{.body = "via the system proxy"};
  });
  proxy.Handle("GET", "/direct",
               [](const FakeRelay::Request&) { return FakeRelay::Reply{.body = "direct"}; });
  ScopedInternetSettings settings(
      {{"ProxyEnable", RegistryValue::DWord(1)},
       {"ProxyServer", RegistryValue::String("127.0.0.1:" + std::to_string(proxy.Port()))},
       {"ProxyOverride", RegistryValue::String("<local>")}});
  // An empty environment keeps proxy variables on the test machine from taking precedence over the
  // registry.
  const platform::fake::FakeEnvironment noVariables;
  StandardTransport transport({.env = &noVariables});
  HttpClient client(transport);

  auto viaProxy =
      client.Do(NewRequest(core::Context::Background(), "GET", "http://upstream.test/path"));
  ASSERT_TRUE(viaProxy) << viaProxy.error().Text();
  EXPECT_EQ(ReadBody(*viaProxy->body, 100).value(), "via the system proxy");
  auto direct =
      client.Do(NewRequest(core::Context::Background(), "GET", proxy.Origin() + "/direct"));
  ASSERT_TRUE(direct) << direct.error().Text();
  EXPECT_EQ(ReadBody(*direct->body, 100).value(), "direct");

  // The targets tell the two routes apart: an absolute URL means the request came through the
  // proxy, a bare path means it went direct.
  const auto seen = proxy.Requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "http://upstream.test/path");
  EXPECT_EQ(seen[1].target, "/direct");
}

}  // namespace
}  // namespace quorvex::netx
