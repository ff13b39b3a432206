#include "agents/version_memory.h"

#include <chrono>
#include <utility>

#include "agents/agent.h"
#include "core/format.h"
#include "core/path.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/value.h"
#include "steady/steady.h"

namespace quorvex::agents {
namespace {

// An answer worth remembering names a version: an empty one (a tool that printed its version
// where the run did not look) would otherwise stand for the tool until its file changes.
bool NamesAVersion(std::string_view output) { return !detail::firstVersion(output).empty(); }

}  // namespace

const core::Error ErrVersionPending("version still being read");

VersionMemory::VersionMemory(platform::FileSystem& fs, std::filesystem::path file)
    : fs_(fs), file_(std::move(file)) {}

VersionMemory::~VersionMemory() { Stop(); }

void VersionMemory::Stop() {
  stop_.second();
  std::list<Worker> running;
  {
    std::lock_guard lock(mu_);
    running.splice(running.end(), workers_);
  }
  running.clear();  // joined outside the lock, which their ends take
}

core::Result<std::string> VersionMemory::Output(const core::Context& wait,
                                                const std::string& executable, Run run) {
  const std::optional<std::string> stamp = Stamp(executable);
  // Registered before the lock is taken: a context that has already ended calls it at once.
  const core::DoneCallback wake = wait.OnDone([this] {
    std::lock_guard lock(mu_);
    finished_.notify_all();
  });
  std::list<Worker> ended;  // joined after the lock is given back
  std::unique_lock lock(mu_);
  LoadOnce();
  auto it = entries_.find(executable);
  if (stamp && it != entries_.end() && it->second.stamp == *stamp) return it->second.output;

  std::shared_ptr<Pending>& slot = pending_[executable];
  if (!slot || slot->stamp != stamp) {
    slot = std::make_shared<Pending>(Pending{.stamp = stamp});
    for (auto w = workers_.begin(); w != workers_.end();) {
      auto next = std::next(w);
      if (w->run->done) ended.splice(ended.end(), workers_, w);
      w = next;
    }
    workers_.push_back(Worker{.run = slot});
    workers_.back().thread =
        std::jthread([this, executable, run = std::move(run), mine = slot, ctx = stop_.first] {
          Finish(executable, mine, run(ctx));
        });
  }
  const std::shared_ptr<Pending> mine = slot;
  finished_.wait(lock, [&] { return mine->done || wait.Done(); });
  if (mine->done) return mine->output;
  mine->waitedOut = true;
  return std::unexpected(ErrVersionPending);
}

void VersionMemory::Finish(const std::string& executable, const std::shared_ptr<Pending>& run,
                           core::Result<std::string> output) {
  // A file that changed while it ran may have answered for either version: not remembered.
  const bool same = run->stamp && Stamp(executable) == run->stamp;
  bool learned = false;
  {
    std::lock_guard lock(mu_);
    if (output && same && NamesAVersion(*output)) {
      entries_.insert_or_assign(executable, Entry{.stamp = *run->stamp, .output = *output});
      Save();
      learned = run->waitedOut;
    }
    run->output = std::move(output);
    run->done = true;
    if (auto it = pending_.find(executable); it != pending_.end() && it->second == run) {
      pending_.erase(it);
    }
  }
  finished_.notify_all();
  if (!learned) return;
  std::lock_guard lock(hookMu_);
  if (learned_) learned_();
}

void VersionMemory::OnLearned(std::function<void()> hook) {
  std::lock_guard lock(hookMu_);
  learned_ = std::move(hook);
}

std::optional<std::string> VersionMemory::Stamp(const std::string& executable) const {
  auto info = fs_.Stat(core::PathFromUtf8(executable));
  if (!info) return std::nullopt;
  const auto modified =
      std::chrono::duration_cast<std::chrono::nanoseconds>(info->modTime.time_since_epoch());
  return core::Sprintf("%d:%d:%d:%d", info->size, modified.count(), info->identity.volume,
                       info->identity.index);
}

void VersionMemory::LoadOnce() {
  if (loaded_) return;
  loaded_ = true;
  auto text = fs_.ReadFile(file_);
  if (!text) return;
  auto value = json::Decode(*text);
  const json::Value* tools = value ? value->Find("tools") : nullptr;
  if (!tools || !tools->AsObject()) return;
  for (const auto& [path, tool] : *tools->AsObject()) {
    const json::Value* stamp = tool.Find("stamp");
    const json::Value* output = tool.Find("output");
    if (!stamp || !stamp->String() || !output || !output->String()) continue;
    if (!NamesAVersion(*output->String())) continue;  // dropped from the file at the next write
    entries_.emplace(path, Entry{.stamp = *stamp->String(), .output = *output->String()});
  }
}

void VersionMemory::Save() {
  json::Object tools;
  for (const auto& [path, entry] : entries_) {
    tools.emplace(path, json::Object{{"stamp", entry.stamp}, {"output", entry.output}});
  }
  auto text = json::EncodeIndent(json::Object{{"tools", std::move(tools)}}, "", "  ");
  if (!text) return;
  // Which clients the user has is nobody else's business.
  if (!fs_.MkdirAll(file_.parent_path(), platform::kPrivateFolder)) return;
  (void)steady::WriteFile(file_, *text + "\n",
                          platform::kPrivateFile);  // a lost write costs one run
}

}  // namespace quorvex::agents
