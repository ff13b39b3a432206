// The relay's provider entry inside a client's JSON settings ("<section>.quorvex"), kept under
// an ownership record, and the masking of credential-like members in previews of such files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent.h"
#include "agents/json_ownership.h"
#include "core/error.h"
#include "edit/kv.h"

namespace quorvex::agents::detail {

// The string at a dotted path of plain JSON; "" when the path is absent or holds another kind.
std::string jsonStringAt(std::string_view plainJSON, std::string_view path);

// Refuses to touch a provider section that is not an object ("配置中的 %s 必须是 JSON 对象"), or
// a relay entry in it that the toolkit did not write or that was changed by hand
// ("配置中已有未由工具箱管理或已手动修改的 %s，请先处理该供应商条目").
core::Status checkProviderSlot(std::string_view plainJSON, std::string_view section,
                               const jsonOwnership& ownership);

// The first of `paths` whose value the toolkit wrote and that was changed by hand since, which
// a write must not replace; none when there is none (a value the record knows nothing of, or
// one that is gone, may be set).
std::optional<std::string> changedOwned(std::string_view plainJSON, const jsonOwnership& ownership,
                                        const std::vector<std::string>& paths);

// Sets the values in the (staged) file, then records for each path the hash of what the file
// now holds there.
core::Status setOwnedJSON(const std::filesystem::path& file, jsonOwnership& ownership,
                          const std::vector<edit::KV>& kvs);

// Remembers, before the toolkit replaces them, the selection values at `paths` that are a
// string, null or absent (the raw text: a string with its quotes, "null", "" when absent);
// values of other kinds keep whatever was remembered.
void rememberSelection(std::string_view plainJSON, jsonOwnership& ownership,
                       const std::vector<std::string>& paths);

// Puts back what was there before at each of `paths` that is the toolkit's and unchanged, or
// deletes it when nothing was there; paths changed since are left alone. The record is not
// changed.
core::Status restoreOwnedJSON(const std::filesystem::path& file, std::string_view plainJSON,
                              const jsonOwnership& ownership,
                              const std::vector<std::string>& paths);

// A JSON (or JSONC) file as a preview may show it: the value of every member whose name is a
// credential (isCredentialName: token, API key, headers, password, authorization, ..., any name
// ending in token, secret, password, apikey, accesskey, secretkey or privatekey, or holding a
// credential's word, and the adapter's own `keys`) replaced by "\"********\"" in place,
// everything else byte for byte. A file that is not JSON shows as "（配置无法解析，已隐藏内容）".
std::string redactProviderJSON(std::string_view bytes, const SecretKeys& keys = {});
// The same masking for a file that may not be JSON at all: none when it is not.
std::optional<std::string> redactJSONSecrets(std::string_view bytes, const SecretKeys& keys = {});

}  // namespace quorvex::agents::detail
