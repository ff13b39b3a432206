// What the adapters of Grok Build, Pi, OpenCode and OpenClaw have in common: a constant identity
// whose official action removes the relay's entries, one credential file that also names the
// ownership file, environment variables ignored under a test `Home`, the staging of the
// ownership record beside the client's files, and the way relay providers and models are named.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "agents/adapter.h"
#include "agents/json_ownership.h"
#include "catalog/catalog.h"
#include "core/error.h"
#include "json/value.h"

namespace quorvex::agents {

// An adapter whose official action removes what the toolkit wrote, kept under one flat
// ownership record per client and location.
class RelayAdapter : public Adapter {
 public:
  RelayAdapter(Deps deps, std::string id, std::string name)
      : Adapter(std::move(deps)), id_(std::move(id)), name_(std::move(name)) {}

  // The id and name given, no client group, no downloads, RemoveProvider set.
  agents::Info Info() const override;
  // The cleaned path is the credential file; false when that file cannot be located.
  bool Secret(const std::filesystem::path& path) const override;
  // "<id>-settings-<Hash of the credential file>.json" in the data directory.
  core::Result<std::filesystem::path> managedSettingsPath() const override;

 protected:
  // The client file that holds the key; it also names the ownership file.
  virtual core::Result<std::filesystem::path> credentialFile() const = 0;

  // The environment variable's value as it is (spaces kept); "" when `Home` is set, so a test
  // root is never moved by the user's environment.
  std::string clientEnv(std::string_view name) const;

  // The ownership record of one staging: its scratch file and the map loaded from it.
  struct OwnedStage {
    std::filesystem::path file;
    detail::jsonOwnership record;

    // The end of a successful import: the record is saved to the scratch file.
    core::Status save() const { return record.save(file); }
    // The end of a successful official action: the scratch record is deleted.
    core::Status remove() const;
  };
  // Passes the ownership file through `stage` once and loads the record from the copy (a
  // missing file is an empty record).
  core::Result<OwnedStage> stageOwnership(const Redirect& stage) const;

 private:
  std::string id_;
  std::string name_;
};

namespace detail {

inline constexpr std::string_view kRelayProviderID = "quorvex";
inline constexpr std::string_view kRelayProviderName = "Quorvex";

// "quorvex/" + the model id: how these clients refer to a relay model.
std::string relayModelRef(std::string_view modelID);
// The relay address of OpenAI-style entries: the origin with "/v1".
std::string relayV1(std::string_view relayOrigin);
// The model's name, or its id when it has none.
std::string modelDisplayName(const catalog::Model& model);
// ["text"], or ["text", "image"] for a model that takes images.
json::Array modelInputs(const catalog::Model& model);

// The API a relay model is served through, from its id in any letter case: "gpt-" models by the
// responses API, "claude-" models by Anthropic messages, the rest by chat completions.
enum class RelayAPI { kChatCompletions, kResponses, kMessages };
RelayAPI relayAPIOf(std::string_view modelID);

}  // namespace detail
}  // namespace quorvex::agents
