/*
 * Tests how a request's proxy is chosen. WinProxy::Pick picks an entry from a ProxyServer string
 * by the target's scheme, and WinProxy::Bypass applies the override list. EnvProxy reads the proxy
 * variables and NO_PROXY, SystemProxy reads the registry on each call, and ProxyFor puts the
 * environment and the registry together. Table-driven cases compare the chosen proxy, shown as its
 * URL text or "direct", with the expected text. Fake environments and registries keep the tests
 * away from the machine's real settings.
 */
#include "netx/proxy.h"

#include <gtest/gtest.h>

#include "netx/client.h"
#include "platform/fake/environment.h"
#include "platform/fake/registry.h"

namespace quorvex::netx {
namespace {

using platform::RegistryValue;
using platform::fake::FakeEnvironment;
using platform::fake::FakeRegistry;

// value() is taken without a check, so every target text in the cases must parse.
URL Target(const std::string& text) { return ParseURL(text).value(); }

// A missing proxy is shown as "direct", so each expectation can be a plain string.
std::string Shown(const std::optional<URL>& proxy) { return proxy ? proxy->String() : "direct"; }

TEST(WinProxy, PicksTheEntryForTheScheme) {
  struct Case {
    std::string name;
    bool enabled;
    std::string server;
    std::string target;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"one server for all", true, "proxy.corp:8080", "https://api.example.com/x",
       "http://proxy.corp:8080"},
      {"one server, http", true, " proxy.corp:8080 ", "http://api.example.com/",
       "http://proxy.corp:8080"},
      {"disabled", false, "proxy.corp:8080", "https://api.example.com/", "direct"},
      {"empty server", true, "  ", "https://api.example.com/", "direct"},
      {"https entry for https", true, "http=h1:1;https=h2:2;socks=s:3", "https://a.example/",
       "http://h2:2"},
      {"http entry for http", true, "http=h1:1;https=h2:2;socks=s:3", "http://a.example/",
       "http://h1:1"},
      {"https falls back to http", true, "http=h1:1", "https://a.example/", "http://h1:1"},
      {"http falls back to https", true, "https=h2:2", "http://a.example/", "http://h2:2"},
      {"socks only", true, "socks=s:1080", "https://a.example/", "socks5://s:1080"},
      {"upper-case names", true, "HTTPS=h2:2", "https://a.example/", "http://h2:2"},
      {"ftp only", true, "ftp=f:21", "https://a.example/", "direct"},
      {"later entry wins", true, "https=h1:1;https=h2:2", "https://a.example/", "http://h2:2"},
      {"empty value ignored", true, "https= ;http=h1:1", "https://a.example/", "http://h1:1"},
      {"entry with its own scheme", true, "https=https://h2:443", "https://a.example/",
       "https://h2:443"},
      {"unusable server", true, "http://", "https://a.example/", "direct"},
  };
  for (const Case& c : cases) {
    // The fields are enabled, server and override, in that order. The override is empty here, so
    // only the loopback bypass applies, and no target in these cases is a loopback.
    const WinProxy settings{c.enabled, c.server, ""};
    EXPECT_EQ(Shown(settings.Pick(Target(c.target))), c.want) << c.name;
  }
}

// localhost, any 127.x address and ::1 bypass even with an empty list. "<local>" bypasses hosts
// that have no dot. Entries are split on ";", trimmed and matched as case-insensitive shell
// patterns. An entry written with a scheme and port still matches the bare host. Malformed
// patterns such as "[abc", "[]" and a trailing backslash match nothing.
TEST(WinProxy, BypassList) {
  struct Case {
    std::string override;
    std::string host;
    bool bypass;
  };
  const std::vector<Case> cases = {
      {"", "localhost", true},
      {"", "127.0.0.1", true},
      {"", "127.9.8.7", true},
      {"", "::1", true},
      {"", "intranet", false},
      {"<local>", "intranet", true},
      {"<local>", "api.example.com", false},
      {"*.corp.example", "git.corp.example", true},
      {"*.corp.example", "corp.example", false},
      {"*.CORP.example", "Git.Corp.Example", true},
      {" ; 10.* ; ", "10.1.2.3", true},
      {"http://*.corp.example:8080", "wiki.corp.example", true},
      {"192.168.?.1", "192.168.5.1", true},
      {"192.168.?.1", "192.168.50.1", false},
      {"host[0-9]", "host7", true},
      {"host[^0-9]", "host7", false},
      {"host\\*", "host*", true},
      {"host\\*", "hostx", false},
      {"[abc", "a", false},
      {"[]", "x", false},
      {"ab\\", "ab", false},
      {"other.example;*.corp.example", "a.corp.example", true},
  };
  for (const Case& c : cases) {
    const WinProxy settings{true, "proxy:1", c.override};
    EXPECT_EQ(settings.Bypass(c.host), c.bypass) << c.override << " / " << c.host;
  }
  const WinProxy settings{true, "proxy:1", "<local>"};
  EXPECT_EQ(Shown(settings.Pick(Target("http://[::1]:8080/"))), "direct");
  EXPECT_EQ(Shown(settings.Pick(Target("http://intranet/"))), "direct");
  EXPECT_EQ(Shown(settings.Pick(Target("http://intranet.example/"))), "http://proxy:1");
}

// HTTPS_PROXY serves only https targets and HTTP_PROXY only http. An upper-case name wins, but an
// empty one gives way to the lower-case name. Loopback targets go direct with no NO_PROXY at all.
// In NO_PROXY, "example.com" covers the domain and its subdomains but not badexample.com, while
// ".example.com" covers subdomains only. "host:port" applies only to that port, so example.com on
// its default port is still proxied. Entries may also be single addresses, v4 or v6 CIDR ranges,
// or "*". They are comma-separated and trimmed.
TEST(EnvProxy, ReadsTheStandardVariables) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string target;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"none", {}, "https://a.example/", "direct"},
      {"https variable", {{"HTTPS_PROXY", "http://p:1"}}, "https://a.example/", "http://p:1"},
      {"not for http", {{"HTTPS_PROXY", "http://p:1"}}, "http://a.example/", "direct"},
      {"http variable", {{"HTTP_PROXY", "p:3128"}}, "http://a.example/", "http://p:3128"},
      {"upper before lower",
       {{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:1"}},
       "https://a.example/",
       "http://upper:1"},
      {"empty upper gives way",
       {{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower:1"}},
       "https://a.example/",
       "http://lower:1"},
      {"socks", {{"HTTPS_PROXY", "socks5://s:1080"}}, "https://a.example/", "socks5://s:1080"},
      {"localhost never", {{"HTTP_PROXY", "p:1"}}, "http://localhost:8080/", "direct"},
      {"loopback never", {{"HTTP_PROXY", "p:1"}}, "http://127.0.0.1:8080/", "direct"},
      {"v6 loopback never", {{"HTTP_PROXY", "p:1"}}, "http://[::1]:8080/", "direct"},
      {"no_proxy domain",
       {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "example.com"}},
       "http://api.example.com/",
       "direct"},
      {"no_proxy domain itself",
       {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "example.com"}},
       "http://example.com/",
       "direct"},
      {"no_proxy not a suffix of a word",
       {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "example.com"}},
       "http://badexample.com/",
       "http://p:1"},
      {"no_proxy leading dot",
       {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", ".example.com"}},
       "http://example.com/",
       "http://p:1"},
      {"no_proxy star dot",
       {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "*.example.com"}},
       "http://a.example.com/",
       "direct"},
      {"no_proxy port",
       {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "example.com:8080"}},
       "http://example.com:8080/",
       "direct"},
      {"no_proxy other port",
       {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "example.com:8080"}},
       "http://example.com/",
       "http://p:1"},
      {"no_proxy ip",
       {{"HTTP_PROXY", "p:1"}, {"no_proxy", "10.0.0.5"}},
       "http://10.0.0.5/",
       "direct"},
      {"no_proxy cidr",
       {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", " 10.0.0.0/8 , x"}},
       "http://10.20.30.40/",
       "direct"},
      {"no_proxy cidr outside",
       {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "10.0.0.0/8"}},
       "http://11.0.0.1/",
       "http://p:1"},
      {"no_proxy v6 cidr",
       {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "fd00::/8"}},
       "http://[fd12::1]/",
       "direct"},
      {"no_proxy star", {{"HTTP_PROXY", "p:1"}, {"NO_PROXY", "*"}}, "http://a.example/", "direct"},
  };
  // Each case builds its own EnvProxy, because the variables are read when it is constructed. A
  // failed Result here means a case's value was judged unusable, and the error text is printed.
  for (const Case& c : cases) {
    const FakeEnvironment env(c.env);
    auto proxy = EnvProxy(env).For(Target(c.target));
    ASSERT_TRUE(proxy) << c.name << ": " << proxy.error().Text();
    EXPECT_EQ(Shown(*proxy), c.want) << c.name;
  }
}

// The three values are an unclosed bracket, an ftp scheme and a non-numeric port. The error must
// name the variable but not repeat the value, so credentials inside it stay out of messages. The
// failure belongs to one scheme: a broken https_proxy still lets http requests through.
TEST(EnvProxy, UnusableValueFailsTheRequestWithoutShowingIt) {
  for (const std::string value : {"http://user:secret@[::1", "ftp://p:21", "http://p:port"}) {
    const FakeEnvironment env(std::map<std::string, std::string>{{"https_proxy", value}});
    auto proxy = EnvProxy(env).For(Target("https://a.example/"));
    ASSERT_FALSE(proxy) << value;
    EXPECT_NE(proxy.error().Text().find("https_proxy"), std::string::npos);
    EXPECT_EQ(proxy.error().Text().find("secret"), std::string::npos);
    // The other scheme's variable is not involved.
    EXPECT_TRUE(EnvProxy(env).For(Target("http://a.example/")));
  }
}

// Values are written to the current user's Internet Settings key in the 64-bit view of a
// FakeRegistry, which is where the expectations below show SystemProxy reading.
class SystemProxyTest : public ::testing::Test {
 protected:
  void Set(const std::string& name, RegistryValue value) {
    registry.SetValue(platform::RegistryRoot::CurrentUser, platform::RegistryView::Bits64, kKey,
                      name, std::move(value));
  }
  static constexpr const char* kKey =
      "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  FakeRegistry registry;
};

// With no key the result is direct, and a server without ProxyEnable is also direct. A string
// ProxyEnable is ignored, a QWord 1 enables the proxy and a DWord 0 disables it. An override that
// matches the host goes direct, and an override of the wrong type is ignored. Each call reflects
// the latest Set, so nothing is cached between calls.
TEST_F(SystemProxyTest, ReadsTheSettingsAfreshEachTime) {
  const URL target = Target("https://api.example.com/");
  EXPECT_EQ(Shown(SystemProxy(registry, target)), "direct") << "no key";
  Set("ProxyServer", RegistryValue::String("proxy.corp:8080"));
  EXPECT_EQ(Shown(SystemProxy(registry, target)), "direct") << "ProxyEnable missing";
  Set("ProxyEnable", RegistryValue::String("1"));
  EXPECT_EQ(Shown(SystemProxy(registry, target)), "direct") << "ProxyEnable of another type";
  Set("ProxyEnable", RegistryValue::QWord(1));
  EXPECT_EQ(Shown(SystemProxy(registry, target)), "http://proxy.corp:8080");
  Set("ProxyEnable", RegistryValue::DWord(0));
  EXPECT_EQ(Shown(SystemProxy(registry, target)), "direct");
  Set("ProxyEnable", RegistryValue::DWord(1));
  Set("ProxyOverride", RegistryValue::String("*.example.com"));
  EXPECT_EQ(Shown(SystemProxy(registry, target)), "direct");
  Set("ProxyOverride", RegistryValue::DWord(7));
  EXPECT_EQ(Shown(SystemProxy(registry, target)), "http://proxy.corp:8080") << "bad override";
}

// A proxy from the environment wins. A host excluded by NO_PROXY falls through to the Windows
// settings rather than going direct. A loopback goes direct in every case. An unusable variable
// fails the call instead of falling back to the registry.
TEST_F(SystemProxyTest, EnvironmentFirstAndItsExclusionsStillMeetTheSettings) {
  Set("ProxyEnable", RegistryValue::DWord(1));
  Set("ProxyServer", RegistryValue::String("win:8080"));
  const FakeEnvironment env(std::map<std::string, std::string>{{"HTTPS_PROXY", "http://env:3128"},
                                                               {"NO_PROXY", "internal.example"}});
  const EnvProxy fromEnv(env);
  EXPECT_EQ(Shown(ProxyFor(fromEnv, registry, Target("https://a.example/")).value()),
            "http://env:3128");
  EXPECT_EQ(Shown(ProxyFor(fromEnv, registry, Target("https://internal.example/")).value()),
            "http://win:8080");
  EXPECT_EQ(Shown(ProxyFor(fromEnv, registry, Target("https://127.0.0.1/")).value()), "direct");
  const FakeEnvironment broken(std::map<std::string, std::string>{{"HTTPS_PROXY", "ftp://x"}});
  EXPECT_FALSE(ProxyFor(EnvProxy(broken), registry, Target("https://a.example/")));
}

}  // namespace
}  // namespace quorvex::netx
