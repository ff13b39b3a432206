// What the tests of the sign-in use: a token store in memory, plain HTTP requests to the
// callback listener in place of a browser, and the pieces of the addresses the session hands out.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "account/session.h"
#include "netx/client.h"
#include "testsupport/fake_relay.h"

namespace quorvex::account::testing {

class MemoryTokenStore final : public TokenStore {
 public:
  core::Status Clear() override {
    std::lock_guard lock(mu_);
    token_.clear();
    return core::Ok();
  }
  core::Result<std::string> Load() override {
    std::lock_guard lock(mu_);
    if (loadError_) return std::unexpected(*loadError_);
    return token_;
  }
  core::Status Save(std::string_view token) override {
    std::lock_guard lock(mu_);
    if (saveError_) return std::unexpected(*saveError_);
    token_ = token;
    return core::Ok();
  }

  std::string Token() {
    std::lock_guard lock(mu_);
    return token_;
  }
  void Put(std::string token) {
    std::lock_guard lock(mu_);
    token_ = std::move(token);
  }
  void FailLoad(core::Error e) {
    std::lock_guard lock(mu_);
    loadError_ = std::move(e);
  }
  void FailSave(core::Error e) {
    std::lock_guard lock(mu_);
    saveError_ = std::move(e);
  }

 private:
  std::mutex mu_;
  std::string token_;
  std::optional<core::Error> loadError_;
  std::optional<core::Error> saveError_;
};

struct Answer {
  int status = 0;  // 0 when no answer came
  netx::Headers headers;
  std::string body;

  std::string Header(std::string_view name) const { return headers.Get(name); }
};

// Straight to the listener: no proxy, no retries, no redirects followed.
inline netx::Transport& DirectTransport() {
  static netx::CurlTransport transport(
      netx::CurlOptions{.proxy = [](const netx::URL&) -> core::Result<std::optional<netx::URL>> {
        return std::nullopt;
      }});
  return transport;
}

inline Answer Request(int port, std::string method, std::string_view target,
                      core::Context ctx = core::Context::Background(),
                      std::optional<std::string> sent = std::nullopt) {
  netx::HttpClient client(DirectTransport(), std::chrono::seconds(30));
  client.SetCheckRedirect(netx::NoRedirects());
  auto resp = client.Do(netx::NewRequest(
      ctx, std::move(method), "http://127.0.0.1:" + std::to_string(port) + std::string(target),
      std::move(sent)));
  if (!resp) return {};
  auto body = netx::ReadBody(*resp->body, 1 << 20);
  return {resp->status, resp->headers, body.value_or("")};
}

// Whether anything listens on the port.
inline bool Accepts(int port) { return Request(port, "GET", "/").status != 0; }

// The first value of a query member of an address, form escapes resolved.
inline std::string QueryValue(std::string_view url, std::string_view name) {
  return testsupport::FakeRelay::QueryValue(url.substr(url.find('?') + 1), name);
}

// The port of "http://127.0.0.1:<port>/callback".
inline int PortOf(std::string_view redirect) {
  const auto colon = redirect.rfind(':');
  return std::stoi(std::string(redirect.substr(colon + 1)));
}

}  // namespace quorvex::account::testing
