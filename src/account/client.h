// The relay's account API: one request per operation, the answer unwrapped from the relay's
// envelope, and the relay's refusals as APIError. The client holds no tokens: the session hands
// the access token to each signed-in request.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "account/config.h"
#include "account/records.h"
#include "core/context.h"
#include "core/error.h"
#include "json/value.h"
#include "netx/client.h"

namespace quorvex::account {

// The relay's refusal of a request, carried as the payload of a core::Error whose text is
// "quorvex: <status> <reason>: <message>".
struct APIError {
  int Status = 0;
  std::string Reason;   // "bad_response" when the answer was no envelope
  std::string Message;  // else the standard text of the status

  core::Error ToError() const;
};

// Whether the error, or anything it wraps, is an APIError with exactly this reason.
bool IsReason(const core::Error& err, std::string_view reason);

// The query of the usage requests: "period" always, "api_key_id" when the key id is not 0.
std::vector<std::pair<std::string, std::string>> UsageQuery(std::string_view period,
                                                            std::int64_t keyID);

// The path prefix of every account request.
inline constexpr std::string_view kAPIPrefix = "/api/v1/quor/toolkit";

class Client {
 public:
  // `base` is the API origin; `http` sends the requests (the session gives it a 50 s limit).
  Client(std::string base, netx::HttpClient http);

  // One request: `path` below the API prefix, the access token when not empty, the extra
  // headers, the encoded JSON body if any. Returns the envelope's data on success, none when the
  // envelope has no data member.
  core::Result<std::optional<json::Value>> DoWithHeaders(
      const core::Context& ctx, std::string_view method, std::string_view path,
      std::string_view token, const netx::Headers& extra, std::optional<std::string> body) const;
  core::Result<std::optional<json::Value>> Do(const core::Context& ctx, std::string_view method,
                                              std::string_view path, std::string_view token,
                                              std::optional<std::string> body) const;

  core::Result<Tokens> Exchange(const core::Context& ctx, const std::string& code,
                                const std::string& verifier, const std::string& redirect) const;
  core::Result<Tokens> Refresh(const core::Context& ctx, const std::string& refreshToken) const;
  core::Status Revoke(const core::Context& ctx, const std::string& refreshToken) const;

  core::Result<account::Me> Me(const core::Context& ctx, std::string_view token) const;
  core::Result<std::vector<account::Key>> Keys(const core::Context& ctx,
                                               std::string_view token) const;
  core::Result<account::Key> Key(const core::Context& ctx, std::string_view token,
                                 std::int64_t id) const;
  core::Result<std::vector<KeyGroup>> KeyGroups(const core::Context& ctx, std::string_view token,
                                                const std::string& language) const;
  core::Status CreateKey(const core::Context& ctx, std::string_view token,
                         const CreateKeyRequest& req, const std::string& idempotencyKey) const;
  core::Status UpdateKey(const core::Context& ctx, std::string_view token, std::int64_t id,
                         const UpdateKeyRequest& req) const;
  core::Status DeleteKey(const core::Context& ctx, std::string_view token, std::int64_t id) const;
  // One request for these ids (the session sends at most 100 at a time).
  core::Result<std::map<std::int64_t, KeySpend>> KeySpending(
      const core::Context& ctx, std::string_view token, const std::vector<std::int64_t>& ids) const;
  core::Result<account::UsageTrend> UsageTrend(const core::Context& ctx, std::string_view token,
                                               std::string_view period, std::int64_t keyID) const;
  core::Result<UsageRequestsPage> UsageRequests(const core::Context& ctx, std::string_view token,
                                                std::string_view period, std::int64_t keyID,
                                                std::int64_t page) const;

 private:
  std::string base_;
  netx::HttpClient http_;
};

}  // namespace quorvex::account
