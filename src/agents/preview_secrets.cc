#include "agents/preview_secrets.h"

#include <algorithm>
#include <array>
#include <concepts>
#include <optional>

#include "core/path.h"
#include "core/strings.h"
#include "edit/file.h"
#include "edit/toml.h"
#include "json/decode.h"
#include "json/encode.h"
#include "json/jsonc.h"
#include "yaml/value.h"

namespace quorvex::agents::detail {
namespace {

std::string Normalized(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c != '_' && c != '-') out.push_back(core::AsciiLower(c));
  }
  return out;
}

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
// Any other ASCII byte that is no digit parts a name's words; UTF-8 ones belong to a word.
bool Parts(char c) {
  return static_cast<unsigned char>(c) < 0x80 && !IsUpper(c) && !IsLower(c) &&
         !core::IsAsciiDigit(c);
}

// Whether a word of the name passes `test`. Words are parted by "_", "-", "." and any other
// ASCII byte that is no letter or digit, and where the case changes: "apiKeyHelper" is api, Key,
// Helper; "GH_PAT" GH, PAT; "APIKey" API, Key.
template <std::predicate<std::string_view> Test>
bool AnyWord(std::string_view name, Test test) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    const bool end = i == name.size() || Parts(name[i]);
    const bool starts = !end && i > start && IsUpper(name[i]) &&
                        (!IsUpper(name[i - 1]) || (i + 1 < name.size() && IsLower(name[i + 1])));
    if (!end && !starts) continue;
    if (i > start && test(name.substr(start, i - start))) return true;
    start = end ? i + 1 : i;
  }
  return false;
}

// A name that holds, as a whole word, one that credentials go by in any client's files.
bool HoldsCredentialWord(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kCredentialWords = {
      "key",  "token",  "secret", "password",   "pat",
      "auth", "bearer", "cookie", "credential", "credentials"};
  return AnyWord(name, [](std::string_view word) {
    return std::ranges::any_of(kCredentialWords,
                               [&](std::string_view w) { return core::EqualFold(word, w); });
  });
}

bool Named(std::string_view normalized, const std::vector<std::string_view>& names) {
  return std::ranges::any_of(names,
                             [&](std::string_view n) { return Normalized(n) == normalized; });
}

// A member of an environment table that holds a secret: a variable named like a key.
bool SecretVariable(std::string_view name, const SecretKeys& keys) {
  const std::string normalized = Normalized(name);
  static constexpr std::array<std::string_view, 6> kWords = {"key",      "token",      "secret",
                                                             "password", "credential", "auth"};
  return isCredentialName(name, keys) || std::ranges::any_of(kWords, [&](std::string_view w) {
           return normalized.find(w) != std::string::npos;
         });
}

enum class Format { kJSON, kTOML, kYAML, kLines, kUnknown };

Format FormatOf(std::string_view path) {
  const std::filesystem::path file = core::PathFromUtf8(path).filename();
  const std::string name = core::AsciiLower(core::Utf8(file));
  const std::string extension = core::AsciiLower(core::Utf8(file.extension()));
  if (extension == ".json" || extension == ".jsonc") return Format::kJSON;
  if (extension == ".toml") return Format::kTOML;
  if (extension == ".yaml" || extension == ".yml") return Format::kYAML;
  if (name == ".env" || name.starts_with(".env.") || extension == ".env" || extension == ".conf") {
    return Format::kLines;
  }
  return Format::kUnknown;
}

// A value as a "key = value" line writes it: the text within its quotes, or up to a comment or
// a comma that ends a JSON member.
std::string LineValue(std::string_view value) {
  value = core::TrimSpace(value);
  if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
    const std::size_t close = value.find(value.front(), 1);
    return std::string(value.substr(1, close == std::string_view::npos ? close : close - 1));
  }
  value = value.substr(0, value.find(" #"));
  if (value.ends_with(',')) value.remove_suffix(1);
  return std::string(core::TrimSpace(value));
}

// The "key = value", "key: value" and "NAME=value" lines of a text, as one table: how a file
// of such lines is read, and how one that reads as no format still has its secrets found.
json::Value ByLines(std::string_view text) {
  json::Object table;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = core::TrimSpace(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with("export ")) line.remove_prefix(7);
    if (line.starts_with("- ")) line.remove_prefix(2);
    const std::size_t sep = line.find_first_of("=:");
    if (line.empty() || line.front() == '#' || sep == std::string_view::npos) continue;
    std::string_view key = core::TrimSpace(line.substr(0, sep));
    if (key.size() >= 2 && (key.front() == '"' || key.front() == '\'') &&
        key.back() == key.front()) {
      key = key.substr(1, key.size() - 2);
    }
    if (!key.empty()) table.insert_or_assign(std::string(key), LineValue(line.substr(sep + 1)));
  }
  return table;
}

std::optional<json::Value> AsJSON(std::string_view text) {
  auto value = json::Decode(json::ToJSON(text));
  return value ? std::optional(std::move(*value)) : std::nullopt;
}

std::optional<json::Value> AsTOML(std::string_view text) {
  auto value = edit::DecodeTOML(text);
  return value ? std::optional(std::move(*value)) : std::nullopt;
}

std::optional<json::Value> AsYAML(std::string_view text) {
  auto documents = yaml::DecodeText(text);
  if (!documents || documents->empty()) return std::nullopt;
  return std::move(documents->front().value);
}

// Every string of a value, at any depth.
void CollectStrings(const json::Value& value, std::vector<std::string>& out) {
  if (const std::string* text = value.String()) {
    out.push_back(*text);
  } else if (const json::Object* members = value.AsObject()) {
    for (const auto& [name, member] : *members) CollectStrings(member, out);
  } else if (const json::Array* items = value.AsArray()) {
    for (const json::Value& item : *items) CollectStrings(item, out);
  }
}

void Walk(const json::Value& value, const SecretKeys& keys, bool environment,
          std::vector<std::string>& out) {
  if (const json::Array* items = value.AsArray()) {
    for (const json::Value& item : *items) Walk(item, keys, false, out);
    return;
  }
  const json::Object* members = value.AsObject();
  if (!members) return;
  for (const auto& [name, member] : *members) {
    if (environment ? SecretVariable(name, keys) : isCredentialName(name, keys)) {
      CollectStrings(member, out);
    } else {
      Walk(member, keys, Named(Normalized(name), keys.environments), out);
    }
  }
}

}  // namespace

bool isCredentialName(std::string_view name, const SecretKeys& keys) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "token",       "apikey",       "headers",      "password",     "authtoken",
      "accesstoken", "clientsecret", "refreshtoken", "authorization"};
  // Names of this shape hold keys in the many clients and SDKs whose settings are previewed.
  static constexpr std::array<std::string_view, 7> kEndings = {
      "token", "secret", "password", "apikey", "accesskey", "secretkey", "privatekey"};
  const std::string normalized = Normalized(name);
  if (std::ranges::find(kNames, normalized) != kNames.end()) return true;
  if (Named(normalized, keys.names)) return true;
  if (std::ranges::any_of(kEndings, [&](std::string_view e) { return normalized.ends_with(e); })) {
    return true;
  }
  return HoldsCredentialWord(name);
}

std::vector<std::string> secretValues(std::string_view path, std::string_view content,
                                      const SecretKeys& keys) {
  const std::string_view text = edit::TrimBOM(content);
  if (core::TrimSpace(text).empty()) return {};
  std::optional<json::Value> table;
  bool environment = false;
  switch (FormatOf(path)) {
    case Format::kJSON:
      table = AsJSON(text);
      break;
    case Format::kTOML:
      table = AsTOML(text);
      break;
    case Format::kYAML:
      table = AsYAML(text);
      break;
    case Format::kLines:
      table = ByLines(text);
      environment = true;
      break;
    case Format::kUnknown:
      table = AsJSON(text);
      if (!table) table = AsTOML(text);
      if (!table) table = AsYAML(text);
      break;
  }
  if (!table || !table->AsObject()) table = ByLines(text);
  std::vector<std::string> found;
  Walk(*table, keys, environment, found);
  std::vector<std::string> forms;
  for (const std::string& value : found) {
    forms.push_back(value);
    const std::string quoted = json::Quote(value);
    forms.push_back(quoted.substr(1, quoted.size() - 2));
    const std::string basic = edit::TOMLString(value);
    forms.push_back(basic.substr(1, basic.size() - 2));
  }
  std::ranges::sort(forms, [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

}  // namespace quorvex::agents::detail
