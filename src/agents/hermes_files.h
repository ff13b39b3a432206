// What the Hermes Agent adapter does inside one of Hermes's "config.yaml" files: the relay's two
// provider entries, the default provider and model, and taking all of it back. Hermes's files are
// written by hand, with comments; every edit goes through the YAML editor, so only the relay's
// keys change.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agents/json_ownership.h"
#include "core/error.h"
#include "json/value.h"

namespace quorvex::agents::detail {

inline constexpr std::string_view kHermesProvider = "quorvex";
inline constexpr std::string_view kHermesAnthropicProvider = "quorvex-anthropic";

// The catalog's model ids of each relay provider, in catalog order.
struct HermesModels {
  std::vector<std::string> chat;       // "quorvex": every model not starting with "claude-"
  std::vector<std::string> anthropic;  // "quorvex-anthropic": the "claude-" models
};

// The provider that serves a model: "quorvex-anthropic" for "claude-" ids in any letter case.
std::string_view hermesProvider(std::string_view model);

// An "api_key" that names an environment variable ("${NAME}") rather than holding a key.
bool hermesEnvKey(std::string_view text);

// The file decoded as plain data: its top mapping, empty for an empty or missing file.
core::Result<json::Object> readHermes(const std::filesystem::path& path);

// Sets the relay's entries and default model in the (scratch) file and records what it wrote.
core::Status stageHermesImport(const std::filesystem::path& file, const HermesModels& models,
                               jsonOwnership& record, std::string_view model, std::string_view key,
                               std::string_view relayOrigin);

// Removes what the record says the toolkit wrote and nobody changed since.
core::Status stageHermesRemove(const std::filesystem::path& file, const jsonOwnership& record);

}  // namespace quorvex::agents::detail
