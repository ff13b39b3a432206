/*
 * Talks to the relay's model gateway with a bearer key and turns its JSON lists into catalogs.
 * Every request goes through Get, which bounds it to 30 s and reads at most 16 MiB. Get decodes a
 * 200 answer as JSON, turns a 4xx answer into ErrKeyRejected and any other status into a plain
 * gateway error. List and Entries decode the lists strictly through the schema tables below. Fetch
 * asks for the plain list and the Codex list at once and filters media models out of the plain
 * list. It prefers the Codex list, named from the plain one, whenever that list decodes and is
 * non-empty.
 */
#include "catalog/client.h"

#include <algorithm>
#include <array>
#include <future>
#include <map>
#include <vector>

#include "core/format.h"
#include "core/strings.h"
#include "json/decode.h"
#include "netx/url.h"
#include "schema/schema.h"

namespace quorvex::catalog {
namespace {

// An entry of a plain list's "data"; supports1M is read only by FetchClaudeDesktop.
struct PlainEntry {
  std::string id;
  std::string displayName;
  bool supports1M = false;
};

struct CodexEntry {
  std::string slug;
  std::string displayName;
  std::int64_t contextWindow = 0;
  std::vector<std::string> inputModalities;

  // Exact, case-sensitive match, so a modality written "Image" does not count.
  bool TakesImages() const {
    return std::ranges::find(inputModalities, "image") != inputModalities.end();
  }
};

}  // namespace
}  // namespace quorvex::catalog

namespace quorvex::schema {

// Each table pairs JSON member names with fields; decoding still succeeds when an entry has
// members the table does not list, such as "extra".
template <>
struct Of<catalog::PlainEntry> {
  using R = catalog::PlainEntry;
  static constexpr std::string_view name = "model";
  static constexpr auto fields = std::tuple{F("id", &R::id), F("display_name", &R::displayName),
                                            F("supports_1m", &R::supports1M)};
};

template <>
struct Of<catalog::CodexEntry> {
  using R = catalog::CodexEntry;
  static constexpr std::string_view name = "Codex model";
  static constexpr auto fields = std::tuple{F("slug", &R::slug), F("display_name", &R::displayName),
                                            F("context_window", &R::contextWindow),
                                            F("input_modalities", &R::inputModalities)};
};

}  // namespace quorvex::schema

namespace quorvex::catalog {
namespace {

using namespace std::chrono_literals;

// Each Get derives a timeout context of this length from the caller's context.
constexpr core::Duration kRequestLimit = 30s;
// The most bytes read from any answer body, 16 MiB.
constexpr std::size_t kMaxAnswer = 16 * 1024 * 1024;
// Counted in bytes, not characters, when ErrorMessage falls back to the raw body.
constexpr std::size_t kMaxErrorText = 200;
// Sent as client_version when Fetch is given an empty codexVersion.
constexpr std::string_view kDefaultCodexVersion = "0.200.0";
// Stripped from the end of Claude desktop display names to give the model id.
constexpr std::string_view kClaudeSuffix = " · Quorvex";

// Returned when the plain list has no "data" array.
const core::Error ErrPlainList("模型清单格式无效");
// Returned by CodexModels when a Codex entry has an empty slug.
const core::Error ErrCodexList("Codex 模型清单格式无效");
// Returned when the Claude desktop list lacks "data" or has an entry without an id or a display
// name.
const core::Error ErrClaudeList("Claude 桌面版模型清单格式无效");

// Names the list and the member whose JSON kind differs from its table.
core::Error DecodeError(std::string_view what, std::string_view member) {
  return core::Errorf("gateway: decoding %s: member %q has the wrong type", what, member);
}

// The list under `name` of an answer that must be an object (or null); nullptr when the list is
// missing or null.
core::Result<const json::Array*> List(const json::Value& answer, std::string_view name,
                                      std::string_view what) {
  // A null answer counts as one without the list, so the caller gets nullptr rather than an error.
  if (answer.IsNull()) return nullptr;
  if (!answer.AsObject())
    return std::unexpected(core::Errorf("gateway: decoding %s: want an object", what));
  const json::Value* list = answer.Find(name);
  if (!list || list->IsNull()) return nullptr;
  if (!list->AsArray()) return std::unexpected(DecodeError(what, name));
  // Entries must be objects or null; a string or number anywhere fails the whole list before any
  // field is decoded.
  for (const json::Value& item : *list->AsArray()) {
    if (!item.IsNull() && !item.AsObject()) return std::unexpected(DecodeError(what, name));
  }
  return list->AsArray();
}

// The gateway's lists are decoded strictly: a member of another kind than its table says is an
// error, while a missing or null one reads as empty.
template <class Entry>
core::Result<std::optional<std::vector<Entry>>> Entries(const json::Value& answer,
                                                        std::string_view name,
                                                        std::string_view what) {
  auto list = List(answer, name, what);
  if (!list) return std::unexpected(list.error());
  // nullopt tells a missing list apart from an empty one, which gives an empty vector.
  if (!*list) return std::nullopt;
  // Any kind mismatch becomes DecodeError naming the member; for example, {"slug":1} fails with
  // member "slug".
  const schema::Reader reader{
      .wrongKind = [what](const schema::Where& where,
                          schema::Want) { return DecodeError(what, where.member); },
      .nullIsEmpty = false,
  };
  std::vector<Entry> entries;
  for (const json::Value& item : **list) {
    // A null entry is an empty one; only null modalities are refused.
    auto entry = item.IsNull() ? core::Result<Entry>() : schema::Decode<Entry>(item, reader);
    // One bad entry fails the whole list; no partial list is returned.
    if (!entry) return std::unexpected(entry.error());
    entries.push_back(std::move(*entry));
  }
  return entries;
}

// The plain list's "data"; nothing when it is missing or null.
core::Result<std::optional<std::vector<PlainEntry>>> PlainEntries(const json::Value& answer) {
  return Entries<PlainEntry>(answer, "data", "model list");
}

core::Result<std::optional<std::vector<CodexEntry>>> CodexEntries(const json::Value& answer) {
  return Entries<CodexEntry>(answer, "models", "Codex model list");
}

// The Codex list's models, named from the plain list where the Codex list gives no name.
core::Result<std::vector<Model>> CodexModels(const std::vector<CodexEntry>& entries,
                                             const std::map<std::string, std::string>& names) {
  std::vector<Model> models;
  for (const CodexEntry& e : entries) {
    // Also catches a null or slug-less entry. Fetch treats a decoding failure as an unusable list,
    // but it returns this error as its own result.
    if (e.slug.empty()) return std::unexpected(ErrCodexList);
    std::string name = e.displayName;
    if (name.empty()) {
      // names holds the last display name seen for an id, so of two "gpt-5" entries the later name
      // wins.
      if (auto it = names.find(e.slug); it != names.end()) name = it->second;
    }
    // A missing context_window stays 0, and a model whose modalities lack "image" gets false.
    models.push_back({e.slug, std::move(name), e.contextWindow, e.TakesImages()});
  }
  return models;
}

// A member counts as text if it is absent, null or a string.
bool TextOrAbsent(const json::Value* v) { return !v || v->IsNull() || v->String(); }

// Whether a decoded body has the shape of the gateway's error answer:
// {"message": text, "error": {"message": text}}, every part optional.
bool ErrorShaped(const json::Value& body) {
  if (body.IsNull()) return true;
  if (!body.AsObject()) return false;
  const json::Value* error = body.Find("error");
  // An "error" that is a string, as in {"error":"nope"}, breaks the shape, so the whole body
  // becomes the message.
  const bool errorShaped =
      !error || error->IsNull() || (error->AsObject() && TextOrAbsent(error->Find("message")));
  return errorShaped && TextOrAbsent(body.Find("message"));
}

}  // namespace

// Tries "error"."message" first, then "message"; an empty string falls through to the next step.
// For {"error":{"message":"bad key"},"message":"outer"} it gives "bad key". A message taken from
// JSON is never cut.
std::string ErrorMessage(std::string_view body) {
  if (auto decoded = json::Decode(body); decoded && ErrorShaped(*decoded)) {
    if (const json::Value* error = decoded->Find("error")) {
      if (std::string m = error->StringOr("message"); !m.empty()) return m;
    }
    if (std::string m = decoded->StringOr("message"); !m.empty()) return m;
  }
  // Trims first, then keeps at most 200 bytes: "  <html>" followed by 300 'x' gives "<html>" and
  // 194 'x'.
  return std::string(core::TrimSpace(body).substr(0, kMaxErrorText));
}

// Case-insensitive substring test, so "Text-EMBEDDING-3" and "gpt-4o-mini-tts" both match, while
// an empty id matches nothing.
bool MediaModel(std::string_view id) {
  static constexpr std::array<std::string_view, 11> kWords = {
      "image",  "imagine", "video",   "dall-e",    "sora",      "veo",
      "imagen", "tts",     "whisper", "embedding", "transcribe"};
  const std::string lower = core::AsciiLower(id);
  return std::any_of(kWords.begin(), kWords.end(),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

core::Result<Client::Answer> Client::Get(const core::Context& ctx, std::string_view key,
                                         std::string_view path) const {
  auto [bounded, cancel] = core::Context::WithTimeout(ctx, *clock, kRequestLimit);
  // Trailing slashes are dropped, so an origin ending in "//" joined with "/v1/models" gives a
  // single slash.
  std::string_view origin = api;
  while (origin.ends_with('/')) origin.remove_suffix(1);
  netx::Request req = netx::NewRequest(bounded, "GET", std::string(origin) + std::string(path));
  req.headers.Set("Authorization", "Bearer " + std::string(key));
  req.headers.Set("Accept", "application/json");
  if (!ua.empty()) req.headers.Set("User-Agent", ua);

  // Without a configured client, a default one is built for this request.
  auto resp = http ? http->Do(std::move(req)) : netx::Client({}).Do(std::move(req));
  if (!resp) {
    cancel();
    return std::unexpected(resp.error());
  }
  // cancel runs only after the body is read, because the read still belongs to the bounded
  // context; the body is released before cancel.
  auto body = netx::ReadBody(*resp->body, kMaxAnswer);
  resp->body.reset();
  cancel();
  if (!body) return std::unexpected(body.error());
  // Only 200 is decoded; another 2xx such as 204 falls through to the generic "gateway 204: "
  // error.
  if (resp->status == 200) {
    auto value = json::Decode(*body);
    if (!value) return std::unexpected(value.error());
    return Answer{std::move(*body), std::move(*value)};
  }
  // Every 4xx, 429 included, counts as a refusal of the key, with its status and message carried
  // as payload.
  if (resp->status >= 400 && resp->status <= 499) {
    return std::unexpected(ErrKeyRejected{resp->status, ErrorMessage(*body)}.ToError());
  }
  return std::unexpected(core::Errorf("gateway %d: %s", resp->status, ErrorMessage(*body)));
}

core::Status Client::Check(const core::Context& ctx, std::string_view key) const {
  // A 200 answer that is not JSON already fails inside Get.
  auto answer = Get(ctx, key, "/v1/models");
  if (!answer) return std::unexpected(answer.error());
  // Passes when the plain list decodes, even when it has no "data", which Fetch would refuse.
  if (auto plain = PlainEntries(answer->value); !plain) return std::unexpected(plain.error());
  return core::Ok();
}

Fetched Client::Fetch(const core::Context& ctx, std::string_view key,
                      std::string_view codexVersion) const {
  // The child scope lets Fetch cancel the Codex request without cancelling the caller's context.
  auto [scope, endScope] = core::Context::WithCancel(ctx);
  // The version is query-escaped, so "1.2 beta" is sent as "1.2+beta".
  const std::string codexPath =
      "/v1/models?client_version=" +
      netx::QueryEscape(codexVersion.empty() ? kDefaultCodexVersion : codexVersion);
  // The Codex list comes on its own task; the scope's end abandons it on every way out, and
  // the future waits for it to wind down so it never outlives this call.
  auto codex = std::async(std::launch::async, [this, scope = scope, key = std::string(key),
                                               codexPath] { return Get(scope, key, codexPath); });
  // Declared after the future, so on every return it is destroyed first: the scope is cancelled,
  // and then the future's destructor waits for the cancelled Get to return.
  struct EndScope {
    core::CancelFunc& end;
    ~EndScope() { end(); }
  } endOnExit{endScope};

  auto plainAnswer = Get(scope, key, "/v1/models");
  // Any failure of the plain list returns an empty catalog with the error.
  if (!plainAnswer) return {{}, std::unexpected(plainAnswer.error())};
  auto plain = PlainEntries(plainAnswer->value);
  if (!plain) return {{}, std::unexpected(plain.error())};
  if (!*plain) return {{}, std::unexpected(ErrPlainList)};

  Catalog catalog;
  std::map<std::string, std::string> names;
  // names covers every entry, media and empty ids included. plainModels drops media and empty ids
  // but keeps duplicates, and its models carry no context window.
  for (const PlainEntry& e : **plain) {
    names[e.id] = e.displayName;
    if (!e.id.empty() && !MediaModel(e.id)) catalog.plainModels.push_back({e.id, e.displayName});
  }

  // Waits for the Codex task only once the plain list has succeeded.
  auto codexAnswer = codex.get();
  std::optional<std::vector<CodexEntry>> codexEntries;
  if (codexAnswer) {
    // A failed request or an undecodable list is dropped without its error and leaves the Codex
    // list unavailable.
    if (auto entries = CodexEntries(codexAnswer->value)) codexEntries = std::move(*entries);
  }
  catalog.codexUnavailable = !codexEntries;
  // An empty "models" array counts as available but still falls back to the plain models, and
  // codex stays empty.
  if (!codexEntries || codexEntries->empty()) {
    catalog.models = catalog.plainModels;
  } else {
    auto models = CodexModels(*codexEntries, names);
    // A Codex entry without a slug fails the whole Fetch instead of falling back.
    if (!models) return {{}, std::unexpected(models.error())};
    catalog.models = std::move(*models);
    catalog.codex = std::move(codexAnswer->body);
  }
  // With no models, the catalog is still returned with ErrNoChatModel, so the caller can read
  // codexUnavailable and plainModels.
  if (catalog.models.empty()) return {std::move(catalog), std::unexpected(ErrNoChatModel)};
  return {std::move(catalog), core::Ok()};
}

core::Result<Catalog> Client::FetchClaudeDesktop(const core::Context& ctx,
                                                 std::string_view key) const {
  auto answer = Get(ctx, key, "/api/claude-desktop/v1/models");
  if (!answer) return std::unexpected(answer.error());
  auto entries = PlainEntries(answer->value);
  if (!entries) return std::unexpected(entries.error());
  if (!*entries) return std::unexpected(ErrClaudeList);
  Catalog catalog;
  for (const PlainEntry& e : **entries) {
    // Every entry needs both an id and a display name; one bad entry fails the whole list.
    if (e.id.empty() || e.displayName.empty()) return std::unexpected(ErrClaudeList);
    // The model id comes from the display name, not from "id": "claude-opus-4 · Quorvex" becomes
    // "claude-opus-4", and " · Quorvex" alone becomes an empty id.
    std::string_view id = e.displayName;
    if (id.ends_with(kClaudeSuffix)) id.remove_suffix(kClaudeSuffix.size());
    // supports_1m maps to a window of 1,000,000, which OneM reports as a million-token context;
    // the name stays empty and image stays false.
    catalog.models.push_back({std::string(id), "", e.supports1M ? 1'000'000 : 0, false});
  }
  return catalog;
}

}  // namespace quorvex::catalog
