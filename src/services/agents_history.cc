// Moving the stored Codex conversations to the relay's provider, and back: a preview kept as
// the one pending history preview, applied at most once under the operation lock.
#include <utility>

#include "history/apply.h"
#include "services/agents.h"
#include "services/errors.h"
#include "services/preview_id.h"

namespace quorvex::services {
namespace {

// The relay's provider id in Codex's files.
constexpr std::string_view kProvider = "quorvex";

// The service's machine as a run sees it: its clock judges which conversations are in use, and
// its environment and folders locate the data directory that keeps the ledger.
history::Facilities Machine(const agents::Deps& deps) {
  return {.clock = deps.clock, .env = deps.env, .folders = deps.folders};
}

}  // namespace

void Agents::RegisterHistory(Registry& registry) {
  registry.Bind("Agents", "PreviewCodexHistory", *this, &Agents::PreviewCodexHistory);
  registry.Bind("Agents", "ApplyCodexHistory", *this, &Agents::ApplyCodexHistory);
}

core::Result<HistoryPreview> Agents::PreviewCodexHistory(const core::Context& ctx, bool restore) {
  auto home = CodexHome();
  if (!home) return std::unexpected(home.error());
  auto prepared = history::Prepare(ctx, *home, kProvider, restore, Machine(deps_));
  if (!prepared) return std::unexpected(prepared.error());
  HistoryPreview preview{.ID = NewPreviewID(random_),
                         .Summary = *prepared,
                         .Preview = std::make_shared<const history::Preview>(std::move(*prepared))};
  std::lock_guard lock(mu_);
  history_.Put(preview.ID, preview);
  return preview;
}

core::Result<std::int64_t> Agents::ApplyCodexHistory(const core::Context& ctx,
                                                     const std::string& id) {
  auto hold = lifecycle_.TryLock(Operation::kApplyCodexHistory);
  if (!hold) return std::unexpected(hold.error());
  std::shared_ptr<const history::Preview> preview;
  {
    std::lock_guard lock(mu_);
    std::optional<HistoryPreview> taken = history_.Take(id);
    if (!taken) return std::unexpected(ErrStale);
    preview = std::move(taken->Preview);
  }
  auto home = CodexHome();
  if (!home) return std::unexpected(home.error());
  auto applied = preview->Apply(ctx, *home, *backups_, Machine(deps_));
  if (!applied) return std::unexpected(applied.error());
  return *applied;
}

}  // namespace quorvex::services
