// The content of Codex's model catalog file: the gateway's Codex list, cut to a limit, with the
// relay's own wording, the context window clamped to what Codex can use, and instructions filled
// in where the list keeps them elsewhere. Every other member and every number stays as received.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"

namespace quorvex::catalog {

// The largest context window written for a model.
inline constexpr std::int64_t kCodexContextLimit = 272'000;

// The file's bytes for the Codex list `list`, keeping at most `limit` models (all when 0);
// ErrNoChatModel when the list holds none.
core::Result<std::string> CodexFile(std::string_view list, std::size_t limit);

}  // namespace quorvex::catalog
