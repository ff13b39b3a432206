/*
 * Shared parts of the relay adapters, plus naming helpers for relay models. The subclass's
 * credentialFile drives both Secret and the ownership file's path. stageOwnership passes that path
 * through the staging and loads the record from the copy.
 */
#include "agents/relay_adapter.h"

#include "core/strings.h"
#include "edit/file.h"
#include "plan/stage.h"

namespace quorvex::agents {

agents::Info RelayAdapter::Info() const {
  return {.ID = id_, .Name = name_, .RemoveProvider = true};
}

bool RelayAdapter::Secret(const std::filesystem::path& path) const {
  auto file = credentialFile();
  // Both paths go through plan::Clean before the comparison; if credentialFile fails, no path
  // matches.
  return file && plan::Clean(path) == plan::Clean(*file);
}

core::Result<std::filesystem::path> RelayAdapter::managedSettingsPath() const {
  auto file = credentialFile();
  // The error is passed on as it is.
  if (!file) return file;
  return detail::providerOwnershipPath(deps(), id_, *file);
}

std::string RelayAdapter::clientEnv(std::string_view name) const {
  // Any non-empty Home disables every environment lookup.
  if (!Home.empty()) return {};
  return deps().env.Get(std::string(name)).value_or("");
}

core::Status RelayAdapter::OwnedStage::remove() const { return edit::Remove(file); }

core::Result<RelayAdapter::OwnedStage> RelayAdapter::stageOwnership(const Redirect& stage) const {
  auto path = managedSettingsPath();
  if (!path) return std::unexpected(path.error());
  // `stage` is called once here; the record stays empty until the load succeeds.
  OwnedStage owned{.file = stage(*path), .record = {}};
  auto record = detail::loadJSONOwnership(owned.file);
  if (!record) return std::unexpected(record.error());
  owned.record = std::move(*record);
  return owned;
}

namespace detail {

std::string relayModelRef(std::string_view modelID) {
  return std::string(kRelayProviderID) + "/" + std::string(modelID);
}

std::string relayV1(std::string_view relayOrigin) { return std::string(relayOrigin) + "/v1"; }

std::string modelDisplayName(const catalog::Model& model) {
  return model.name.empty() ? model.id : model.name;
}

json::Array modelInputs(const catalog::Model& model) {
  json::Array inputs = {"text"};
  if (model.image) inputs.emplace_back("image");
  return inputs;
}

RelayAPI relayAPIOf(std::string_view modelID) {
  const std::string lower = core::AsciiLower(modelID);
  // Traced: "GPT-5" lowers to "gpt-5", giving responses. "Claude-3" gives messages. "glm-4.6"
  // gives chat completions.
  if (lower.starts_with("gpt-")) return RelayAPI::kResponses;
  if (lower.starts_with("claude-")) return RelayAPI::kMessages;
  return RelayAPI::kChatCompletions;
}

}  // namespace detail
}  // namespace quorvex::agents
