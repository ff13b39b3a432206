#include "shell/browser_page.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "core/format.h"
#include "crypto/compare.h"
#include "edit/file.h"
#include "json/decode.h"
#include "json/encode.h"
#include "shell/bridge.h"
#include "shell/scheme.h"

namespace quorvex::shell {
namespace {

using platform::HttpRequest;
using platform::HttpResponse;

// Random bytes of the secret and of a one-time code.
constexpr std::size_t kSecretBytes = 32;
constexpr std::size_t kCodeBytes = 16;
// A reloaded page asks for its stream while the browser may still be closing the old page's:
// the old one gets this long to go before the new one is taken for another page.
constexpr auto kStreamHandOver = std::chrono::seconds(5);
// A comment on an idle stream, so that a browser gone without closing is found out.
constexpr auto kKeepAlive = std::chrono::seconds(20);
// A browser sends its request as soon as it has connected: a connection that takes longer is
// not the page's (the server gives its place to a newer one before that, when it needs it).
constexpr auto kRequestTime = std::chrono::seconds(5);
// The page's messages are small; a call's arguments are the largest (a key's changes).
constexpr std::size_t kMaxBody = 1024 * 1024;
constexpr std::size_t kMaxSettingBytes = 256;
// Used codes remembered, to tell a raced exchange from a mistaken one.
constexpr std::size_t kUsedCodes = 8;

HttpResponse JSONAnswer(int status, std::string body) {
  return {status,
          {{"Content-Type", "application/json"},
           {"Cache-Control", "no-store"},
           {"X-Content-Type-Options", "nosniff"}},
          std::move(body)};
}

HttpResponse Refused(int status, std::string_view reason) {
  return JSONAnswer(status, core::Sprintf("{\"error\":%s}", json::Quote(reason)));
}

HttpResponse NoContent() { return {204, {{"Cache-Control", "no-store"}}, ""}; }

bool IsStoredSetting(std::string_view key) {
  return std::ranges::find(kStoredSettings, key) != std::end(kStoredSettings);
}

// The document with the kept theme on its root element, where the boot script looks before the
// browser's storage: only the named themes go in, so no stored text reaches the markup.
std::string WithKeptTheme(std::string html, std::string_view theme) {
  constexpr std::string_view kRoot = "<html";
  const auto at = html.find(kRoot);
  if (at == std::string::npos) return html;
  const std::string_view named = theme == "light" || theme == "dark" ? theme : "system";
  html.insert(at + kRoot.size(), core::Sprintf(" data-kept-theme=\"%s\"", named));
  return html;
}

}  // namespace

struct BrowserPage::State {
  State(const services::Registry& registry, services::Shell& shell, BrowserPageOptions opts,
        core::Random& rng)
      : options(std::move(opts)),
        random(rng),
        bridge(
            registry, shell, [this] { Wake(); }, rng) {}

  const BrowserPageOptions options;
  core::Random& random;
  std::string origin, host;  // set once by Start

  std::mutex mu;
  std::condition_variable changed;
  std::string secret;
  std::optional<std::string> code;  // the one that may still be exchanged
  std::deque<std::string> used;
  json::StringMap settings;
  // Held while the settings file is written; taken before mu.
  std::mutex settingsWrite;
  bool streaming = false;   // a page holds the stream
  std::uint64_t epoch = 0;  // a new secret ends the stream of the old one
  bool messages = false;    // the bridge has messages for the page
  bool closing = false;
  bool connected = false;  // a page took the stream once

  // Last: its calls may still wake the stream while it ends them.
  Bridge bridge;

  void Wake() {
    {
      std::lock_guard lock(mu);
      messages = true;
    }
    changed.notify_all();
  }

  void LoadSettings() {
    auto text = edit::ReadForEdit(options.settingsFile);
    if (!text || !*text) return;  // none stored yet, or unreadable: the page's defaults
    auto decoded = json::Decode(**text);
    const json::Object* stored = decoded ? decoded->AsObject() : nullptr;
    if (!stored) return;
    for (const auto& [key, value] : *stored) {
      if (IsStoredSetting(key) && value.String()) settings[key] = *value.String();
    }
  }

  HttpResponse Handle(const HttpRequest& request) {
    if (request.Header("host") != host) return Refused(403, "host");
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (!path.starts_with("/bridge/")) {
      if (request.method != "GET") return Refused(405, "method");
      return Page(path);
    }
    if (request.method != "POST") return Refused(405, "method");
    if (request.Header("origin") != origin) return Refused(403, "origin");
    if (path == "/bridge/session") return Exchange(request.body);
    if (!Authorized(request)) return Refused(401, "secret");
    if (path == "/bridge/events") return Stream();
    if (path == "/bridge/message") return Message(request.body);
    if (path == "/bridge/setting") return Setting(request.body);
    if (path == "/bridge/settings") return Settings();
    return Refused(404, "route");
  }

  HttpResponse Page(const std::string& path) {
    const Response r = Serve(options.tree, std::string(kOrigin) + path);
    HttpResponse out{r.status, r.headers, std::string(r.body)};
    if (r.status == 200 && r.mime.starts_with("text/html")) {
      std::lock_guard lock(mu);
      const auto kept = settings.find(kThemeSetting);
      out.body = WithKeptTheme(std::move(out.body), kept == settings.end() ? "" : kept->second);
    }
    out.headers.emplace_back("Content-Type", r.mime);
    out.headers.emplace_back("Referrer-Policy", "no-referrer");
    out.headers.emplace_back("X-Frame-Options", "DENY");
    return out;
  }

  bool Authorized(const HttpRequest& request) {
    const auto field = request.Header("authorization");
    std::lock_guard lock(mu);
    return field && crypto::ConstantTimeEqual(*field, "Bearer " + secret);
  }

  HttpResponse Exchange(std::string_view body) {
    auto decoded = json::Decode(body);
    const std::string offered = decoded ? decoded->StringOr("code") : "";
    std::unique_lock lock(mu);
    if (offered.empty()) return Refused(400, "code");
    if (code && crypto::ConstantTimeEqual(offered, *code)) {
      used.push_back(*std::exchange(code, std::nullopt));
      if (used.size() > kUsedCodes) used.pop_front();
      return JSONAnswer(200, core::Sprintf("{\"secret\":%s}", json::Quote(secret)));
    }
    if (std::ranges::any_of(
            used, [&](const std::string& u) { return crypto::ConstantTimeEqual(offered, u); })) {
      secret = random.Hex(kSecretBytes);
      ++epoch;
      lock.unlock();
      changed.notify_all();
      return Refused(403, "used");
    }
    return Refused(403, "code");
  }

  // Takes the stream for this page, or says that another page holds it.
  HttpResponse Stream() {
    std::unique_lock lock(mu);
    if (!changed.wait_for(lock, kStreamHandOver, [&] { return !streaming || closing; }) ||
        closing) {
      return Refused(409, "elsewhere");
    }
    streaming = true;
    const std::uint64_t mine = epoch;
    const bool first = !std::exchange(connected, true);
    lock.unlock();
    if (first && options.connected) options.connected();
    HttpResponse out{200,
                     {{"Content-Type", "text/event-stream"},
                      {"Cache-Control", "no-store"},
                      {"X-Content-Type-Options", "nosniff"}},
                     ""};
    out.stream = [this, mine](const platform::StreamWrite& write, const core::Context& gone) {
      Feed(mine, write, gone);
    };
    return out;
  }

  // The page's connection: a new key for the page, then every answer and event until the page
  // goes, a new secret ends it, or the program closes; the page's calls end with it.
  void Feed(std::uint64_t mine, const platform::StreamWrite& write, const core::Context& gone) {
    bridge.Reset();
    (void)bridge.Receive(kStartPage, R"({"type":"hello"})");  // queues the key
    const core::DoneCallback wakeOnGone = gone.OnDone([this] {
      { std::lock_guard lock(mu); }  // so that the wait below cannot miss it
      changed.notify_all();
    });
    while (true) {
      bool idle = false;
      {
        std::unique_lock lock(mu);
        idle = !changed.wait_for(
            lock, kKeepAlive, [&] { return messages || closing || epoch != mine || gone.Done(); });
        if (epoch != mine && !closing && !gone.Done()) {
          lock.unlock();
          (void)write("data: {\"type\":\"replaced\"}\n\n");
          break;
        }
        if (closing || gone.Done()) break;
        messages = false;
      }
      if (idle && !write(": keep-alive\n\n")) break;
      const auto sent = [&](const std::string& m) { return write("data: " + m + "\n\n"); };
      if (!std::ranges::all_of(bridge.Drain(), sent)) break;  // the page is gone
    }
    bridge.Reset();
    {
      std::lock_guard lock(mu);
      streaming = false;
    }
    changed.notify_all();
  }

  HttpResponse Message(std::string_view body) {
    if (auto taken = bridge.Receive(kStartPage, body); !taken) {
      return Refused(400, taken.error().Text());
    }
    return NoContent();
  }

  HttpResponse Settings() {
    std::lock_guard lock(mu);
    return JSONAnswer(200, json::Encode(json::Object{{"settings", settings}}).value_or("null"));
  }

  HttpResponse Setting(std::string_view body) {
    auto decoded = json::Decode(body);
    const std::string key = decoded ? decoded->StringOr("key") : "";
    const json::Value* value = decoded ? decoded->Find("value") : nullptr;
    if (!IsStoredSetting(key) || !value || !value->String() ||
        value->String()->size() > kMaxSettingBytes) {
      return Refused(400, "setting");
    }
    // The disk is written outside the lock every bridge request takes; the writes keep the order
    // of the changes, so the file ends with the last one.
    std::lock_guard writing(settingsWrite);
    std::string text;
    {
      std::lock_guard lock(mu);
      settings[key] = *value->String();
      text = json::Encode(json::Value(settings)).value_or("{}");
    }
    // Like local storage, a setting that cannot be kept is only not remembered.
    (void)edit::WriteAtomic(options.settingsFile, text,
                            {.mode = 0600, .links = edit::Links::kReplace});
    return NoContent();
  }

  void Close() {
    {
      std::lock_guard lock(mu);
      closing = true;
    }
    changed.notify_all();
  }
};

BrowserPage::BrowserPage(const services::Registry& registry, services::Shell& shell,
                         BrowserPageOptions options, platform::Loopback& loopback,
                         core::Random& random)
    : state_(std::make_shared<State>(registry, shell, std::move(options), random)),
      loopback_(loopback) {
  state_->secret = random.Hex(kSecretBytes);
}

BrowserPage::~BrowserPage() {
  state_->Close();
  if (server_) server_->Close();
}

core::Status BrowserPage::Start() {
  state_->LoadSettings();
  auto server = loopback_.Listen(
      {.headerTimeout = kRequestTime, .maxBodyBytes = kMaxBody, .maxConnections = 64},
      [state = state_](const HttpRequest& request, const core::Context&)
          -> std::optional<HttpResponse> { return state->Handle(request); });
  if (!server) return std::unexpected(server.error());
  server_ = std::move(*server);
  state_->host = core::Sprintf("127.0.0.1:%d", server_->Port());
  state_->origin = "http://" + state_->host;
  return core::Ok();
}

std::string BrowserPage::Origin() const { return state_->origin; }

std::string BrowserPage::NextAddress() {
  std::lock_guard lock(state_->mu);
  state_->code = state_->random.Hex(kCodeBytes);
  return state_->origin + "/#code=" + *state_->code;
}

void BrowserPage::Emit(std::string_view name, std::string_view dataJSON) {
  state_->bridge.Emit(name, dataJSON);
}

}  // namespace quorvex::shell
