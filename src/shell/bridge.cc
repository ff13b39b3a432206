#include "shell/bridge.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/format.h"
#include "json/decode.h"
#include "json/encode.h"
#include "shell/scheme.h"

namespace quorvex::shell {

// Workers left waiting for the next call once theirs is done; more are made when calls overlap.
constexpr int kSpareWorkers = 4;
// Random bytes of a page's key.
constexpr std::size_t kKeyBytes = 16;

struct Bridge::State {
  std::function<void()> wake;
  std::mutex mu;
  std::condition_variable idle;
  std::deque<std::string> outbox;
  // The calls of the current page by id; a call of an earlier page is no longer here.
  std::map<std::int64_t, core::CancelFunc> calls;
  std::uint64_t page = 0;
  std::string key;  // the current page's
  int running = 0;

  // Every call runs on a worker of its own: a call that waits (a sign-in, an install) never
  // holds up another. Workers are kept for the next calls, because making and ending a thread
  // per call cost more than the trivial call itself.
  std::deque<std::function<void()>> jobs;
  std::condition_variable work;
  int spare = 0;
  bool closing = false;
  // Every worker is joined, a retired one by the next hire and the rest when the bridge goes:
  // the program may end right after its page, and a thread still on its way out then could be
  // cut off halfway by the process's end.
  std::map<std::thread::id, std::thread> workers;
  std::vector<std::thread> retired;

  void Run(std::function<void()> job) {
    std::vector<std::thread> gone;
    {
      std::lock_guard lock(mu);
      jobs.push_back(std::move(job));
      // Each waiting job needs a spare worker of its own.
      if (jobs.size() > static_cast<std::size_t>(spare)) {
        // Made under the lock, which it waits for first, so that it is listed before it can
        // retire.
        std::thread hired([this] { Work(); });
        const std::thread::id id = hired.get_id();
        workers.emplace(id, std::move(hired));
        gone.swap(retired);
      } else {
        work.notify_one();
      }
    }
    for (std::thread& worker : gone) worker.join();
  }

  // Ends every worker once the calls have returned.
  void Close() {
    std::map<std::thread::id, std::thread> all;
    std::vector<std::thread> gone;
    {
      std::lock_guard lock(mu);
      closing = true;
      all.swap(workers);
      gone.swap(retired);
    }
    work.notify_all();
    for (auto& [id, worker] : all) worker.join();
    for (std::thread& worker : gone) worker.join();
  }

  void Work() {
    std::unique_lock lock(mu);
    while (true) {
      if (jobs.empty()) {
        if (closing || spare >= kSpareWorkers) {
          Retire();
          return;
        }
        ++spare;
        work.wait(lock, [&] { return !jobs.empty() || closing; });
        --spare;
        continue;
      }
      auto job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  // On the worker's own thread, under the lock; a worker that Close took is joined there.
  void Retire() {
    if (auto self = workers.find(std::this_thread::get_id()); self != workers.end()) {
      retired.push_back(std::move(self->second));
      workers.erase(self);
    }
  }

  void Post(std::string message) {
    {
      std::lock_guard lock(mu);
      outbox.push_back(std::move(message));
    }
    wake();
  }
};

namespace {

std::string ResultMessage(std::int64_t id, const core::Result<std::string>& r) {
  if (!r) {
    return core::Sprintf("{\"type\":\"error\",\"id\":%d,\"error\":%s}", id,
                         json::Quote(r.error().Text()));
  }
  return core::Sprintf("{\"type\":\"result\",\"id\":%d,\"result\":%s}", id, *r);
}

}  // namespace

Bridge::Bridge(const services::Registry& registry, services::Shell& shell,
               std::function<void()> wake, core::Random& random, std::string_view origin)
    : registry_(registry),
      shell_(shell),
      random_(random),
      origin_(origin),
      state_(std::make_shared<State>()) {
  state_->wake = std::move(wake);
  state_->key = random_.Hex(kKeyBytes);
}

Bridge::~Bridge() {
  Reset();
  {
    std::unique_lock lock(state_->mu);
    state_->idle.wait(lock, [&] { return state_->running == 0; });
  }
  state_->Close();
}

core::Status Bridge::Refuse(std::int64_t id, std::string text) {
  if (id > 0) state_->Post(ResultMessage(id, std::unexpected(core::Error(text))));
  return std::unexpected(core::Error(std::move(text)));
}

core::Status Bridge::Receive(std::string_view documentURI, std::string_view message) {
  if (!IsOwnDocument(documentURI, origin_)) {
    return std::unexpected(core::Errorf("bridge: message from %q refused", documentURI));
  }
  auto decoded = json::Decode(message);
  if (!decoded || !decoded->AsObject()) {
    return std::unexpected(core::Error("bridge: malformed message"));
  }
  std::string key;
  {
    std::lock_guard lock(state_->mu);
    key = state_->key;
  }
  // The answer goes to the top frame, whoever asked.
  if (decoded->StringOr("type") == "hello") {
    state_->Post(core::Sprintf("{\"type\":\"key\",\"key\":%s}", json::Quote(key)));
    return core::Ok();
  }
  if (decoded->StringOr("key") != key) {
    return std::unexpected(core::Error("bridge: message without the page's key refused"));
  }
  const json::Value* idValue = decoded->Find("id");
  const auto id = idValue ? idValue->Integer() : std::nullopt;
  if (!id || *id <= 0) return std::unexpected(core::Error("bridge: message without an id"));
  const std::string type = decoded->StringOr("type");
  const json::Value* text = decoded->Find("text");

  if (type == "call") {
    const json::Value* name = decoded->Find("name");
    const json::Value* args = decoded->Find("args");
    if (!name || !name->String() || !args || !args->AsArray()) {
      return Refuse(*id, "bridge: malformed call");
    }
    StartCall(*id, *name->String(), *args->AsArray());
    return core::Ok();
  }
  if (type == "cancel") {
    std::lock_guard lock(state_->mu);
    if (auto it = state_->calls.find(*id); it != state_->calls.end()) it->second();
    return core::Ok();
  }
  if ((type == "clipboard" || type == "title") && text && text->String()) {
    core::Status done = core::Ok();
    if (type == "clipboard") {
      done = shell_.WriteClipboard(*text->String());
    } else {
      shell_.SetWindowTitle(*text->String());
    }
    core::Result<std::string> answer = std::string("null");
    if (!done) answer = std::unexpected(done.error());
    state_->Post(ResultMessage(*id, answer));
    return core::Ok();
  }
  return Refuse(*id, core::Sprintf("bridge: unknown message %q", type));
}

void Bridge::StartCall(std::int64_t id, std::string name, json::Array args) {
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  std::uint64_t page = 0;
  bool taken = false;
  {
    std::lock_guard lock(state_->mu);
    taken = !state_->calls.emplace(id, cancel).second;
    page = state_->page;
    if (!taken) ++state_->running;
  }
  if (taken) {
    (void)Refuse(id, "bridge: call id in use");
    return;
  }
  state_->Run([state = state_.get(), &registry = registry_, id, page, ctx = ctx,
               name = std::move(name), args = std::move(args)] {
    auto result = registry.Call(ctx, name, args);
    bool current = false;
    {
      std::lock_guard lock(state->mu);
      current = state->page == page;
      if (current) state->calls.erase(id);
    }
    if (current) state->Post(ResultMessage(id, result));
    std::lock_guard lock(state->mu);
    --state->running;
    state->idle.notify_all();
  });
}

void Bridge::Emit(std::string_view name, std::string_view dataJSON) {
  state_->Post(core::Sprintf("{\"type\":\"event\",\"name\":%s,\"data\":%s}", json::Quote(name),
                             dataJSON.empty() ? std::string_view("null") : dataJSON));
}

void Bridge::Reset() {
  std::map<std::int64_t, core::CancelFunc> calls;
  {
    std::lock_guard lock(state_->mu);
    ++state_->page;
    calls.swap(state_->calls);
    state_->outbox.clear();
    state_->key = random_.Hex(kKeyBytes);
  }
  for (auto& [id, cancel] : calls) cancel();
}

std::vector<std::string> Bridge::Drain() {
  std::lock_guard lock(state_->mu);
  std::vector<std::string> out(std::make_move_iterator(state_->outbox.begin()),
                               std::make_move_iterator(state_->outbox.end()));
  state_->outbox.clear();
  return out;
}

}  // namespace quorvex::shell
