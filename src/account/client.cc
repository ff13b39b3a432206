/*
 * The account service's client: each call builds a request under the base address and the API
 * prefix, sends it through the HTTP client, reads at most 4 MiB of the answer and unwraps its JSON
 * envelope of code, message, reason and data. An envelope that does not parse, a status of 400 or
 * more, or a nonzero code becomes an APIError error; otherwise the envelope's data goes back to
 * the caller. Every public method goes through Do or DoWithHeaders, then shapes the data with
 * DecodeData, DecodeList or Member, or drops it through Done when only success matters.
 */
#include "account/client.h"

#include <charconv>

#include "core/format.h"
#include "json/decode.h"
#include "json/encode.h"
#include "netx/url.h"

namespace quorvex::account {
namespace {

using core::Errorf;

// At most this much of an answer is read; a longer one fails to decode.
constexpr std::size_t kMaxAnswer = 4 * 1024 * 1024;

// A missing code stays 0, which counts as success; data stays empty when the member is absent,
// which is not the same as a present null.
struct Envelope {
  std::int64_t code = 0;
  std::string message;
  std::string reason;
  std::optional<json::Value> data;
};

// The envelope of an answer; none when the body is not one.
std::optional<Envelope> ReadEnvelope(std::string_view body) {
  auto value = json::Decode(body);
  if (!value) return std::nullopt;
  Envelope env;
  // A body that is JSON null gives an envelope with code 0 and no data, so such an answer counts
  // as success with nothing in it.
  if (value->IsNull()) return env;
  if (!value->AsObject()) return std::nullopt;
  // An absent or null code leaves 0; any other non-integer makes the whole body unreadable, so
  // {"code":"7"} gives no envelope and ends as a bad_response error.
  if (const json::Value* code = value->Find("code"); code && !code->IsNull()) {
    if (!code->Integer()) return std::nullopt;
    env.code = *code->Integer();
  }
  // Message and reason follow the same rule as code: absent or null leaves them empty, and a
  // non-string makes the body unreadable.
  for (auto [name, out] : {std::pair{"message", &env.message}, std::pair{"reason", &env.reason}}) {
    if (const json::Value* text = value->Find(name); text && !text->IsNull()) {
      if (!text->String()) return std::nullopt;
      *out = *text->String();
    }
  }
  // Data is copied even when it is null, so the decoders can tell a null from an absent member.
  if (const json::Value* data = value->Find("data")) env.data = *data;
  return env;
}

core::Result<std::string> EncodeBody(const json::Value& value) { return json::Encode(value); }

template <class T>
core::Result<T> DecodeData(const std::optional<json::Value>& data, std::string_view what) {
  // Absent data fails here, before any decoding is tried.
  if (!data) return std::unexpected(Errorf("account: decoding %s: the answer holds no data", what));
  return FromJSON<T>(*data);
}

// A list of records; null gives an empty list.
template <class T>
core::Result<std::vector<T>> DecodeList(const json::Value* list, std::string_view what) {
  std::vector<T> out;
  // An absent or null list gives an empty list rather than an error.
  if (!list || list->IsNull()) return out;
  if (!list->AsArray()) return std::unexpected(Errorf("account: decoding %s: want a list", what));
  for (const json::Value& item : *list->AsArray()) {
    auto record = FromJSON<T>(item);
    // The first record that fails to decode fails the whole list; no partial list is returned.
    if (!record) return std::unexpected(record.error());
    out.push_back(std::move(*record));
  }
  return out;
}

// The data as an object holding a member, or null; anything else is an error.
core::Result<const json::Value*> Member(const std::optional<json::Value>& data,
                                        std::string_view name, std::string_view what) {
  if (!data) return std::unexpected(Errorf("account: decoding %s: the answer holds no data", what));
  // Null data gives a null pointer, as does a missing member from Find; callers read either as
  // empty.
  if (data->IsNull()) return nullptr;
  if (!data->AsObject())
    return std::unexpected(Errorf("account: decoding %s: want an object", what));
  return data->Find(name);
}

// Only success or failure is kept; any data in the answer is discarded.
core::Status Done(const core::Result<std::optional<json::Value>>& result) {
  if (!result) return std::unexpected(result.error());
  return core::Ok();
}

}  // namespace

core::Error APIError::ToError() const {
  // The message reads "quorvex: <status> <reason>: <message>", and the APIError itself rides along
  // as the payload so IsReason can find it again.
  return core::Error::WithPayload(core::Sprintf("quorvex: %d %s: %s", Status, Reason, Message),
                                  *this);
}

// Walks the error and its causes depth first, so a matching APIError wrapped any number of levels
// down still counts.
bool IsReason(const core::Error& err, std::string_view reason) {
  if (const APIError* api = err.As<APIError>(); api && api->Reason == reason) return true;
  for (const core::Error& cause : err.Causes()) {
    if (IsReason(cause, reason)) return true;
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> UsageQuery(std::string_view period,
                                                            std::int64_t keyID) {
  std::vector<std::pair<std::string, std::string>> query = {{"period", std::string(period)}};
  // A key id of 0 adds no api_key_id parameter: ("week", 0) gives only period=week, while ("week",
  // 42) adds api_key_id=42.
  if (keyID != 0) query.emplace_back("api_key_id", std::to_string(keyID));
  return query;
}

Client::Client(std::string base, netx::HttpClient http)
    : base_(std::move(base)), http_(std::move(http)) {}

core::Result<std::optional<json::Value>> Client::DoWithHeaders(
    const core::Context& ctx, std::string_view method, std::string_view path,
    std::string_view token, const netx::Headers& extra, std::optional<std::string> body) const {
  // Taken before the body is moved into the request, which leaves the optional unusable for this
  // test.
  const bool hasBody = body.has_value();
  netx::Request req =
      netx::NewRequest(ctx, std::string(method),
                       base_ + std::string(kAPIPrefix) + std::string(path), std::move(body));
  // Extra headers are added before the fixed ones are set.
  for (const auto& [name, value] : extra.All()) req.headers.Add(name, value);
  req.headers.Set("Accept", "application/json");
  req.headers.Set("User-Agent", "Quorvex-Toolkit/" + std::string(Version));
  if (hasBody) req.headers.Set("Content-Type", "application/json");
  // An empty token sends no Authorization header; the token and revoke calls rely on this and
  // carry their credentials in the body.
  if (!token.empty()) req.headers.Set("Authorization", "Bearer " + std::string(token));

  auto resp = http_.Do(std::move(req));
  if (!resp) return std::unexpected(resp.error());
  // An answer longer than kMaxAnswer fails to decode rather than being read whole.
  auto bytes = netx::ReadBody(*resp->body, kMaxAnswer);
  // The body stream is released right after the read, before the result of the read is even
  // checked.
  resp->body.reset();
  if (!bytes) return std::unexpected(bytes.error());

  const auto env = ReadEnvelope(*bytes);
  // An unreadable envelope is reported as reason bad_response with the status text as message,
  // whatever the status was, even 200.
  if (!env) {
    return std::unexpected(
        APIError{resp->status, "bad_response", std::string(netx::StatusText(resp->status))}
            .ToError());
  }
  // Either condition is enough: a 200 with code 5 fails, and so does a 404 with code 0, each with
  // the envelope's reason and message, which may be empty.
  if (resp->status >= 400 || env->code != 0) {
    return std::unexpected(APIError{resp->status, env->reason, env->message}.ToError());
  }
  // The optional is passed through unchanged, so absent and null data stay apart for the decoders.
  return env->data;
}

core::Result<std::optional<json::Value>> Client::Do(const core::Context& ctx,
                                                    std::string_view method, std::string_view path,
                                                    std::string_view token,
                                                    std::optional<std::string> body) const {
  return DoWithHeaders(ctx, method, path, token, {}, std::move(body));
}

core::Result<Tokens> Client::Exchange(const core::Context& ctx, const std::string& code,
                                      const std::string& verifier,
                                      const std::string& redirect) const {
  auto body = EncodeBody(json::StringMap{{"code", code},
                                         {"code_verifier", verifier},
                                         {"grant_type", "authorization_code"},
                                         {"redirect_uri", redirect}});
  if (!body) return std::unexpected(body.error());
  auto data = Do(ctx, "POST", "/token", "", std::move(*body));
  if (!data) return std::unexpected(data.error());
  // Both the exchange and the refresh answer with the same token record.
  return DecodeData<Tokens>(*data, "Tokens");
}

core::Result<Tokens> Client::Refresh(const core::Context& ctx,
                                     const std::string& refreshToken) const {
  auto body =
      EncodeBody(json::StringMap{{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}});
  if (!body) return std::unexpected(body.error());
  auto data = Do(ctx, "POST", "/token", "", std::move(*body));
  if (!data) return std::unexpected(data.error());
  return DecodeData<Tokens>(*data, "Tokens");
}

core::Status Client::Revoke(const core::Context& ctx, const std::string& refreshToken) const {
  auto body = EncodeBody(json::StringMap{{"refresh_token", refreshToken}});
  if (!body) return std::unexpected(body.error());
  // The revoke answer's data, if any, is not looked at.
  return Done(Do(ctx, "POST", "/revoke", "", std::move(*body)));
}

core::Result<account::Me> Client::Me(const core::Context& ctx, std::string_view token) const {
  auto data = Do(ctx, "GET", "/me", token, std::nullopt);
  if (!data) return std::unexpected(data.error());
  return DecodeData<account::Me>(*data, "Me");
}

core::Result<std::vector<account::Key>> Client::Keys(const core::Context& ctx,
                                                     std::string_view token) const {
  auto data = Do(ctx, "GET", "/keys", token, std::nullopt);
  if (!data) return std::unexpected(data.error());
  // The keys sit under the items member; null data or a missing items member give an empty list.
  auto items = Member(*data, "items", "Key list");
  if (!items) return std::unexpected(items.error());
  return DecodeList<account::Key>(*items, "Key list");
}

core::Result<account::Key> Client::Key(const core::Context& ctx, std::string_view token,
                                       std::int64_t id) const {
  auto data = Do(ctx, "GET", "/keys/" + std::to_string(id), token, std::nullopt);
  if (!data) return std::unexpected(data.error());
  return DecodeData<account::Key>(*data, "Key");
}

core::Result<std::vector<KeyGroup>> Client::KeyGroups(const core::Context& ctx,
                                                      std::string_view token,
                                                      const std::string& language) const {
  netx::Headers extra;
  extra.Set("Accept-Language", language);
  auto data = DoWithHeaders(ctx, "GET", "/groups/available", token, extra, std::nullopt);
  if (!data) return std::unexpected(data.error());
  // Here the data is the list itself, not an object holding it; absent data is an error, while
  // null data becomes an empty list through DecodeList.
  if (!*data)
    return std::unexpected(Errorf("account: decoding KeyGroup list: the answer holds no data"));
  return DecodeList<KeyGroup>(&**data, "KeyGroup list");
}

core::Status Client::CreateKey(const core::Context& ctx, std::string_view token,
                               const CreateKeyRequest& req,
                               const std::string& idempotencyKey) const {
  auto body = ToJSONText(req);
  if (!body) return std::unexpected(body.error());
  netx::Headers extra;
  // The caller's idempotency key goes out as a header so a repeated create can be recognised by
  // the server.
  extra.Set("Idempotency-Key", idempotencyKey);
  return Done(DoWithHeaders(ctx, "POST", "/keys", token, extra, std::move(*body)));
}

core::Status Client::UpdateKey(const core::Context& ctx, std::string_view token, std::int64_t id,
                               const UpdateKeyRequest& req) const {
  auto body = ToJSONText(req);
  if (!body) return std::unexpected(body.error());
  return Done(Do(ctx, "PUT", "/keys/" + std::to_string(id), token, std::move(*body)));
}

core::Status Client::DeleteKey(const core::Context& ctx, std::string_view token,
                               std::int64_t id) const {
  return Done(Do(ctx, "DELETE", "/keys/" + std::to_string(id), token, std::nullopt));
}

core::Result<std::map<std::int64_t, KeySpend>> Client::KeySpending(
    const core::Context& ctx, std::string_view token, const std::vector<std::int64_t>& ids) const {
  // The ids are sent as a JSON array of numbers.
  json::Array list(ids.begin(), ids.end());
  auto body = EncodeBody(json::Object{{"api_key_ids", std::move(list)}});
  if (!body) return std::unexpected(body.error());
  auto data = Do(ctx, "POST", "/usage/keys", token, std::move(*body));
  if (!data) return std::unexpected(data.error());
  auto stats = Member(*data, "stats", "key spending");
  if (!stats) return std::unexpected(stats.error());
  std::map<std::int64_t, KeySpend> out;
  // No stats member, or a null one, gives an empty map.
  if (!*stats || (*stats)->IsNull()) return out;
  const json::Object* entries = (*stats)->AsObject();
  if (!entries) return std::unexpected(Errorf("account: decoding key spending: want an object"));
  for (const auto& [name, value] : *entries) {
    std::int64_t id = 0;
    // Every name must be a whole decimal id: "12" gives 12, while "12a", an empty name or a number
    // beyond int64 fail the whole call.
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), id);
    if (ec != std::errc() || end != name.data() + name.size()) {
      return std::unexpected(Errorf("account: decoding key spending: key id %q", name));
    }
    auto spend = FromJSON<KeySpend>(value);
    if (!spend) return std::unexpected(spend.error());
    out[id] = *spend;
  }
  return out;
}

core::Result<account::UsageTrend> Client::UsageTrend(const core::Context& ctx,
                                                     std::string_view token,
                                                     std::string_view period,
                                                     std::int64_t keyID) const {
  // The query string is part of the path, which DoWithHeaders puts after the base and the API
  // prefix.
  const std::string path = "/usage/trend?" + netx::EncodeQuery(UsageQuery(period, keyID));
  auto data = Do(ctx, "GET", path, token, std::nullopt);
  if (!data) return std::unexpected(data.error());
  return DecodeData<account::UsageTrend>(*data, "UsageTrend");
}

core::Result<UsageRequestsPage> Client::UsageRequests(const core::Context& ctx,
                                                      std::string_view token,
                                                      std::string_view period, std::int64_t keyID,
                                                      std::int64_t page) const {
  auto query = UsageQuery(period, keyID);
  // The page number follows the period and the optional key id in the query.
  query.emplace_back("page", std::to_string(page));
  auto data =
      Do(ctx, "GET", "/usage/requests?" + netx::EncodeQuery(std::move(query)), token, std::nullopt);
  if (!data) return std::unexpected(data.error());
  return DecodeData<UsageRequestsPage>(*data, "UsageRequestsPage");
}

}  // namespace quorvex::account
