#include "testhost/host.h"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/format.h"
#include "crypto/compare.h"
#include "json/decode.h"
#include "json/encode.h"
#include "shell/scheme.h"

namespace quorvex::testhost {
namespace {

constexpr std::chrono::seconds kEventWait{20};

// Sets the body as the bytes to send as they are. The library compresses a body given as
// content when the browser accepts it, brotli at its slowest setting, which costs a quarter of a
// second on the page's script; on loopback compression only costs. The bytes must live until
// the answer is sent, which `keep` sees to.
void SetBody(httplib::Response& out, std::string_view body, const std::string& mime,
             std::shared_ptr<const void> keep = nullptr) {
  out.set_content_provider(body.size(), mime,
                           [body, keep = std::move(keep)](std::size_t offset, std::size_t length,
                                                          httplib::DataSink& sink) {
                             return sink.write(body.data() + offset, length);
                           });
}

}  // namespace

class HostShell final : public services::Shell {
 public:
  explicit HostShell(std::function<void()> quit) : quit_(std::move(quit)) {}

  bool Exists() const override { return true; }
  core::Status OpenURL(std::string_view url) override {
    std::lock_guard lock(mu_);
    opened_.emplace_back(url);
    return core::Ok();
  }
  core::Status WriteClipboard(std::string_view text) override {
    std::lock_guard lock(mu_);
    clipboard_ = std::string(text);
    return core::Ok();
  }
  void SetWindowTitle(std::string_view title) override {
    std::lock_guard lock(mu_);
    title_ = std::string(title);
  }
  void Emit(std::string_view name, std::string_view data) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::string(name), data.empty() ? "null" : std::string(data)});
    arrived_.notify_all();
  }
  // The test's scripted answer in place of the desktop's picker; until one is set, a failure.
  core::Result<std::string> ChooseFolder(std::string_view initial,
                                         std::string_view title) override {
    std::lock_guard lock(mu_);
    asked_.push_back(
        json::Object{{"initial", std::string(initial)}, {"title", std::string(title)}});
    if (!folder_) return std::unexpected(core::Error("no folder picker in the test host"));
    return *folder_;
  }
  void ScriptFolder(std::string folder) {
    std::lock_guard lock(mu_);
    folder_ = std::move(folder);
  }
  void Quit() override { quit_(); }

  // {"next":M,"events":[...]} of the events after the first `after`, waiting for one at most
  // kEventWait or until `stopped` holds; without `after`, none and where the stream stands.
  std::string EventsAfter(std::optional<std::size_t> from, const std::function<bool()>& stopped) {
    std::unique_lock lock(mu_);
    const std::size_t after = from.value_or(events_.size());
    if (from) {
      arrived_.wait_for(lock, kEventWait, [&] { return events_.size() > after || stopped(); });
    }
    std::string list;
    for (std::size_t i = after; i < events_.size(); ++i) {
      if (!list.empty()) list += ',';
      list +=
          core::Sprintf("{\"name\":%s,\"data\":%s}", json::Quote(events_[i].name), events_[i].data);
    }
    return core::Sprintf("{\"next\":%d,\"events\":[%s]}", std::max(after, events_.size()), list);
  }
  void WakeWaiters() {
    std::lock_guard lock(mu_);
    arrived_.notify_all();
  }

  std::string StateJSON() const {
    std::lock_guard lock(mu_);
    json::Array opened(opened_.begin(), opened_.end());
    json::Object state{{"title", title_},
                       {"clipboard", clipboard_ ? json::Value(*clipboard_) : json::Value()},
                       {"opened", std::move(opened)},
                       {"folderAsked", json::Array(asked_.begin(), asked_.end())}};
    return json::Encode(json::Value(std::move(state))).value_or("null");
  }

 private:
  std::function<void()> quit_;
  mutable std::mutex mu_;
  std::condition_variable arrived_;
  std::vector<std::string> opened_;
  std::optional<std::string> clipboard_;
  std::string title_;
  struct Event {
    std::string name;
    std::string data;
  };
  std::vector<Event> events_;
  std::optional<std::string> folder_;
  std::vector<json::Value> asked_;
};

struct Host::State {
  std::span<const shell::Asset> tree;
  std::string token;
  httplib::Server server;
  std::unique_ptr<HostShell> shell;
  const services::Registry* registry = nullptr;

  std::mutex mu;
  std::map<std::int64_t, core::CancelFunc> calls;
  bool stopped = false;

  bool Authorized(const httplib::Request& in) const {
    return crypto::ConstantTimeEqual(in.get_header_value("X-Quorvex-Token"), token);
  }

  static void Answer(httplib::Response& out, int status, std::string body) {
    out.status = status;
    out.set_header("Cache-Control", "no-store");
    auto owned = std::make_shared<const std::string>(std::move(body));
    SetBody(out, *owned, "application/json", owned);
  }

  void Call(const httplib::Request& in, httplib::Response& out) {
    auto message = json::Decode(in.body);
    const json::Value* id = message ? message->Find("id") : nullptr;
    const json::Value* name = message ? message->Find("name") : nullptr;
    const json::Value* args = message ? message->Find("args") : nullptr;
    if (!id || !id->Integer() || !name || !name->String() || !args || !args->AsArray()) {
      return Answer(out, 400, R"({"error":"test host: malformed call"})");
    }
    auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
    {
      std::lock_guard lock(mu);
      calls[*id->Integer()] = cancel;
    }
    auto result = registry->Call(ctx, *name->String(), *args->AsArray());
    {
      std::lock_guard lock(mu);
      calls.erase(*id->Integer());
    }
    if (result) return Answer(out, 200, "{\"result\":" + *result + "}");
    Answer(out, 200, "{\"error\":" + json::Quote(result.error().Text()) + "}");
  }

  void Cancel(const httplib::Request& in, httplib::Response& out) {
    auto message = json::Decode(in.body);
    const json::Value* id = message ? message->Find("id") : nullptr;
    if (id && id->Integer()) {
      std::lock_guard lock(mu);
      if (auto it = calls.find(*id->Integer()); it != calls.end()) it->second();
    }
    Answer(out, 200, "null");
  }

  // The folder the picker answers from now on ("" as if the user dismissed it).
  void Folder(const httplib::Request& in, httplib::Response& out) {
    auto message = json::Decode(in.body);
    const json::Value* folder = message ? message->Find("folder") : nullptr;
    if (!folder || !folder->String())
      return Answer(out, 400, R"({"error":"test host: no folder"})");
    shell->ScriptFolder(*folder->String());
    Answer(out, 200, "{\"result\":null}");
  }

  // The page's clipboard and title requests, carried out by the shell like the bridge does.
  void ShellText(const httplib::Request& in, httplib::Response& out, bool title) {
    auto message = json::Decode(in.body);
    const json::Value* text = message ? message->Find("text") : nullptr;
    if (!text || !text->String()) return Answer(out, 400, R"({"error":"test host: no text"})");
    if (title) {
      shell->SetWindowTitle(*text->String());
    } else {
      (void)shell->WriteClipboard(*text->String());  // the host's clipboard never fails
    }
    Answer(out, 200, "{\"result\":null}");
  }

  void Serve(const httplib::Request& in, httplib::Response& out) const {
    const shell::Response r = shell::Serve(tree, std::string(shell::kOrigin) + in.path);
    out.status = r.status;
    for (const auto& [name, value] : r.headers) out.set_header(name, value);
    SetBody(out, r.body, r.mime);  // the tree lives as long as the program
  }

  void Stop() {
    {
      std::lock_guard lock(mu);
      stopped = true;
      for (auto& [id, cancel] : calls) cancel();
    }
    shell->WakeWaiters();
    server.stop();
  }
};

Host::Host(std::span<const shell::Asset> tree, std::string token)
    : state_(std::make_shared<State>()) {
  state_->tree = tree;
  state_->token = std::move(token);
  state_->shell = std::make_unique<HostShell>([state = state_.get()] { state->Stop(); });
}

Host::~Host() { Stop(); }

const std::string& Host::Token() const { return state_->token; }

services::Shell& Host::Shell() { return *state_->shell; }

core::Result<int> Host::Start(const services::Registry& registry) {
  State& s = *state_;
  s.registry = &registry;
  // Sign-in waits and event polls hold a thread each for as long as they wait.
  s.server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // The head and the body go out in separate writes: without this the body's last segment
  // waits for the browser's delayed acknowledgement of the head.
  s.server.set_tcp_nodelay(true);
  auto guarded = [&s](auto handler) {
    return [&s, handler](const httplib::Request& in, httplib::Response& out) {
      if (!s.Authorized(in)) return State::Answer(out, 403, R"({"error":"test host: bad token"})");
      handler(in, out);
    };
  };
  s.server.Post("/host/call", guarded([&s](auto& in, auto& out) { s.Call(in, out); }));
  s.server.Post("/host/cancel", guarded([&s](auto& in, auto& out) { s.Cancel(in, out); }));
  s.server.Post("/host/clipboard",
                guarded([&s](auto& in, auto& out) { s.ShellText(in, out, false); }));
  s.server.Post("/host/title", guarded([&s](auto& in, auto& out) { s.ShellText(in, out, true); }));
  s.server.Post("/host/folder", guarded([&s](auto& in, auto& out) { s.Folder(in, out); }));
  s.server.Get("/host/state",
               guarded([&s](auto&, auto& out) { State::Answer(out, 200, s.shell->StateJSON()); }));
  s.server.Get("/host/events", guarded([&s](const httplib::Request& in, httplib::Response& out) {
                 // Without "after" the answer only tells where the stream stands, at once.
                 std::optional<std::size_t> after;
                 if (in.has_param("after")) {
                   const std::string text = in.get_param_value("after");
                   std::size_t n = 0;
                   if (std::from_chars(text.data(), text.data() + text.size(), n).ec == std::errc())
                     after = n;
                 }
                 State::Answer(out, 200, s.shell->EventsAfter(after, [&s] {
                   std::lock_guard lock(s.mu);
                   return s.stopped;
                 }));
               }));
  s.server.Get(".*",
               [&s](const httplib::Request& in, httplib::Response& out) { s.Serve(in, out); });

  const int port = s.server.bind_to_any_port("127.0.0.1");
  if (port <= 0) return std::unexpected(core::Error("test host: cannot listen on 127.0.0.1"));
  return port;
}

void Host::Wait() { state_->server.listen_after_bind(); }

void Host::Stop() { state_->Stop(); }

}  // namespace quorvex::testhost
