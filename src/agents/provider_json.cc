/*
 * Edits JSON provider settings while keeping an ownership map from JSON paths to hashes of the
 * values the toolkit wrote, plus "before:" entries holding the earlier value at each path.
 * checkProviderSlot refuses a section that is not an object, and a "<section>.quorvex" slot whose
 * value does not match its recorded hash. setOwnedJSON writes the values and then records their
 * hashes. rememberSelection stores earlier values so that restoreOwnedJSON can later write them
 * back, or delete the path when it has none. Redaction replaces the values under credential names
 * with a mask and keeps every other byte.
 */
#include "agents/provider_json.h"

#include "agents/preview_secrets.h"
#include "core/format.h"
#include "core/strings.h"
#include "edit/file.h"
#include "edit/json.h"
#include "json/decode.h"
#include "json/jsonc.h"
#include "json/query.h"
#include "json/scan.h"

namespace quorvex::agents::detail {
namespace {

// Quoted, so the masked text still reads as JSON where a value stood.
constexpr std::string_view kMask = "\"********\"";
constexpr std::string_view kUnreadable = "（配置无法解析，已隐藏内容）";

// Half-open byte range [offset, end) in the text.
struct Span {
  std::size_t offset;
  std::size_t end;
};

// The byte range of the value that starts with `first`: the token itself, or everything up to
// the bracket that closes it.
core::Result<Span> ValueSpan(json::Scanner& scanner, const json::Token& first) {
  // A scalar spans exactly its raw token.
  if (first.kind != json::TokenKind::kBeginObject && first.kind != json::TokenKind::kBeginArray) {
    return Span{first.offset, first.offset + first.raw.size()};
  }
  // The depth after the opening token. The matching close is the one that brings the scanner's
  // depth back one below this.
  const std::size_t depth = scanner.depth();
  for (;;) {
    auto token = scanner.Next();
    if (!token) return std::unexpected(token.error());
    const bool closing =
        token->kind == json::TokenKind::kEndObject || token->kind == json::TokenKind::kEndArray;
    // The +1 takes in the closing bracket.
    if (closing && scanner.depth() == depth - 1) return Span{first.offset, token->offset + 1};
  }
}

// The ranges of credential values, in document order; an error when the text is not JSON.
core::Result<std::vector<Span>> CredentialSpans(std::string_view plain, const SecretKeys& keys) {
  std::vector<Span> spans;
  json::Scanner scanner(plain);
  // ValueSpan consumes a whole credential value, so names nested inside it are never visited. The
  // spans therefore never overlap and stay in order, which the copy loop in redactJSONSecrets
  // needs.
  for (;;) {
    auto token = scanner.Next();
    if (!token) return std::unexpected(token.error());
    if (token->kind == json::TokenKind::kEnd) return spans;
    if (token->kind != json::TokenKind::kName ||
        !isCredentialName(json::Unquote(token->raw), keys)) {
      continue;
    }
    auto value = scanner.Next();
    if (!value) return std::unexpected(value.error());
    auto span = ValueSpan(scanner, *value);
    if (!span) return std::unexpected(span.error());
    spans.push_back(*span);
  }
}

core::Error HandEdited(std::string_view path) {
  return core::Errorf("配置中已有未由工具箱管理或已手动修改的 %s，请先处理该供应商条目", path);
}

}  // namespace

// Returns an empty string both for an absent path and for a value that is not a string.
std::string jsonStringAt(std::string_view plainJSON, std::string_view path) {
  auto found = json::Query(plainJSON, path);
  return found && found->type == json::Type::kString ? found->Text() : std::string();
}

core::Status checkProviderSlot(std::string_view plainJSON, std::string_view section,
                               const jsonOwnership& ownership) {
  // An absent section is accepted; a section present with any other type is refused.
  if (auto found = json::Query(plainJSON, section); found && found->type != json::Type::kObject) {
    return std::unexpected(core::Errorf("配置中的 %s 必须是 JSON 对象", section));
  }
  const std::string slot = std::string(section) + ".quorvex";
  if (!json::Query(plainJSON, slot)) return core::Ok();
  // The slot is ours only if its value still matches the recorded hash.
  if (ownership.matches(slot, plainJSON)) return core::Ok();
  return std::unexpected(HandEdited(slot));
}

std::optional<std::string> changedOwned(std::string_view plainJSON, const jsonOwnership& ownership,
                                        const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const auto written = ownership.find(path);
    // A path with no recorded hash, or an empty one, was never written by us and is skipped.
    if (written == ownership.end() || written->second.empty()) continue;
    // A path the user deleted does not count as changed; only a present value that differs is
    // returned.
    if (!json::Query(plainJSON, path) || ownership.matches(path, plainJSON)) continue;
    return path;
  }
  return std::nullopt;
}

core::Status setOwnedJSON(const std::filesystem::path& file, jsonOwnership& ownership,
                          const std::vector<edit::KV>& kvs) {
  if (auto st = edit::SetJSON(file, kvs); !st) return st;
  // Re-reads the file after the edit, so each hash is taken over the value as the file now stores
  // it.
  auto plain = readSettingsJSON(file);
  if (!plain) return std::unexpected(plain.error());
  for (const edit::KV& kv : kvs)
    ownership.insert_or_assign(kv.path, jsonValueHash(*plain, kv.path));
  return core::Ok();
}

void rememberSelection(std::string_view plainJSON, jsonOwnership& ownership,
                       const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    auto found = json::Query(plainJSON, path);
    // Absent is recorded as "", which makes restoreOwnedJSON delete the path. Values of other
    // types are not recorded, and those paths are deleted too.
    if (!found) {
      ownership.insert_or_assign(beforeKey(path), "");
    } else if (found->type == json::Type::kString || found->type == json::Type::kNull) {
      ownership.insert_or_assign(beforeKey(path), std::string(found->raw));
    }
  }
}

core::Status restoreOwnedJSON(const std::filesystem::path& file, std::string_view plainJSON,
                              const jsonOwnership& ownership,
                              const std::vector<std::string>& paths) {
  std::vector<edit::KV> puts;
  std::vector<std::string> deletes;
  for (const std::string& path : paths) {
    // A path the user changed since the import is left as it is.
    if (!ownership.matches(path, plainJSON)) continue;
    auto before = ownership.find(beforeKey(path));
    if (before != ownership.end() && !before->second.empty()) {
      // The raw JSON that was there before is written back verbatim.
      puts.push_back({.path = path, .value = json::RawJSON{before->second}});
    } else {
      deletes.push_back(path);
    }
  }
  if (!puts.empty()) {
    if (auto st = edit::SetJSON(file, puts); !st) return st;
  }
  // Puts are applied before deletes, and DelJSON runs even when there is nothing to delete.
  return edit::DelJSON(file, deletes);
}

std::string redactProviderJSON(std::string_view bytes, const SecretKeys& keys) {
  return redactJSONSecrets(bytes, keys).value_or(std::string(kUnreadable));
}

std::optional<std::string> redactJSONSecrets(std::string_view bytes, const SecretKeys& keys) {
  if (bytes.empty()) return "";
  const std::string_view text = edit::TrimBOM(bytes);
  const std::string plain = json::ToJSON(text);
  // The offsets found in plain are applied to text, so conversion must keep the byte length. When
  // it does not, the text is treated as unreadable.
  if (plain.size() != text.size()) return std::nullopt;
  auto spans = CredentialSpans(plain, keys);
  if (!spans) return std::nullopt;
  std::string out;
  std::size_t copied = 0;
  for (const Span& span : *spans) {
    // Bytes between spans come from the original text, so comments survive redaction.
    out.append(text.substr(copied, span.offset - copied));
    out.append(kMask);
    copied = span.end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace quorvex::agents::detail
