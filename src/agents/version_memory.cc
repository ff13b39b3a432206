#include "agents/version_memory.h"

#include <chrono>
#include <utility>

#include "core/format.h"
#include "core/path.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/value.h"
#include "steady/steady.h"

namespace quorvex::agents {
namespace {

// Which clients the user has is nobody else's business.
constexpr std::uint32_t kPrivateFile = 0600;
constexpr std::uint32_t kPrivateFolder = 0700;

}  // namespace

VersionMemory::VersionMemory(platform::FileSystem& fs, std::filesystem::path file)
    : fs_(fs), file_(std::move(file)) {}

core::Result<std::string> VersionMemory::Output(
    const std::string& executable, const std::function<core::Result<std::string>()>& run) {
  const std::optional<std::string> stamp = Stamp(executable);
  {
    std::lock_guard lock(mu_);
    LoadOnce();
    auto it = entries_.find(executable);
    if (stamp && it != entries_.end() && it->second.stamp == *stamp) return it->second.output;
  }
  auto output = run();
  // A file that changed while it ran may have answered for either version: not remembered.
  if (!output || !stamp || Stamp(executable) != stamp) return output;
  std::lock_guard lock(mu_);
  entries_.insert_or_assign(executable, Entry{.stamp = *stamp, .output = *output});
  Save();
  return output;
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
  if (!fs_.MkdirAll(file_.parent_path(), kPrivateFolder)) return;
  (void)steady::WriteFile(file_, *text + "\n", kPrivateFile);  // a lost write costs one run
}

}  // namespace quorvex::agents
