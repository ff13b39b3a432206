// The records that travel between the toolkit and the relay's account API, with their JSON
// member names. The services hand most of them to the user interface as they are, so the same
// names are the user interface's.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "json/value.h"

namespace quorvex::account {

// A date and time as RFC 3339 writes it, keeping the offset it was given with.
struct DateTime {
  int year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int nanos = 0;
  int offsetMinutes = 0;  // east of UTC

  static core::Result<DateTime> Parse(std::string_view text);
  // RFC 3339 with the offset kept ("Z" for none), and a fraction of a second only when it is
  // not zero, without trailing zeros.
  std::string Format() const;
  // Seconds since 1970-01-01T00:00:00Z.
  std::int64_t UnixSeconds() const;
  bool operator==(const DateTime&) const = default;
};

struct Tokens {
  std::string AccessToken;
  std::int64_t ExpiresIn = 0;
  std::string RefreshToken;
  std::int64_t RefreshExpiresIn = 0;

  bool operator==(const Tokens&) const = default;
};

struct Me {
  std::int64_t UserID = 0;
  std::string Email;
  std::string Username;
  double Balance = 0;
  std::string Device;

  bool operator==(const Me&) const = default;
};

struct Key {
  std::int64_t ID = 0;
  std::string Name;
  std::string Key;  // the key's secret value
  std::string Status;
  std::optional<std::int64_t> GroupID;
  std::string GroupName;
  std::string Platform;
  std::string Only;  // the client group the key is restricted to; empty when unrestricted
  double Quota = 0;
  double QuotaUsed = 0;
  double RateLimit5h = 0;
  double RateLimit1d = 0;
  double RateLimit7d = 0;
  std::optional<DateTime> ExpiresAt;
  DateTime UpdatedAt;

  bool operator==(const account::Key&) const = default;
};

struct KeyGroup {
  std::int64_t ID = 0;
  std::string Name;
  std::string Description;
  double RateMultiplier = 0;

  bool operator==(const KeyGroup&) const = default;
};

struct KeySpend {
  double Today = 0;
  double Last30D = 0;

  bool operator==(const KeySpend&) const = default;
};

struct UsagePoint {
  std::string Date;
  double ActualCost = 0;

  bool operator==(const UsagePoint&) const = default;
};

struct UsageTrend {
  std::string Timezone;
  std::string Granularity;
  std::string StartDate;
  std::string EndDate;
  std::vector<UsagePoint> Points;

  bool operator==(const UsageTrend&) const = default;
};

struct UsageRequest {
  std::int64_t ID = 0;
  std::int64_t APIKeyID = 0;
  std::string APIKeyName;
  std::string Model;
  std::int64_t InputTokens = 0;
  std::int64_t OutputTokens = 0;
  std::int64_t CacheReadTokens = 0;
  std::int64_t CacheCreationTokens = 0;
  double ActualCost = 0;
  std::optional<std::int64_t> DurationMs;
  DateTime CreatedAt;

  bool operator==(const UsageRequest&) const = default;
};

struct UsageRequestsPage {
  std::vector<UsageRequest> Items;
  std::int64_t Page = 0;
  std::optional<std::int64_t> Total;
  bool HasMore = false;
  std::string Timezone;

  bool operator==(const UsageRequestsPage&) const = default;
};

// Key creation; every member but the first two is left out when empty or zero.
struct CreateKeyRequest {
  std::string Name;
  std::int64_t GroupID = 0;
  std::string CustomKey;
  double Quota = 0;
  double RateLimit5h = 0;
  double RateLimit1d = 0;
  double RateLimit7d = 0;
  std::int64_t ExpiresInDays = 0;

  bool operator==(const CreateKeyRequest&) const = default;
};

// A key update holding only what the user changed: an optional member is sent whenever it is
// present, also as zero or empty text; name and status are left out when empty.
struct UpdateKeyRequest {
  std::string Name;
  std::optional<std::int64_t> GroupID;
  std::string Status;
  std::optional<double> Quota;
  std::optional<double> RateLimit5h;
  std::optional<double> RateLimit1d;
  std::optional<double> RateLimit7d;
  std::optional<std::string> ExpiresAt;

  bool operator==(const UpdateKeyRequest&) const = default;
};

// A record read from JSON: unknown members are ignored, a missing or null member keeps its
// default, and a member of the wrong kind is an error.
template <class T>
core::Result<T> FromJSON(const json::Value& value);

// A record's compact JSON text, members in the order of the record.
template <class T>
core::Result<std::string> ToJSONText(const T& record);

// The same as a JSON value, to be placed inside other values.
template <class T>
core::Result<json::Value> ToJSON(const T& record) {
  auto text = ToJSONText(record);
  if (!text) return std::unexpected(text.error());
  return json::Value(json::RawJSON{std::move(*text)});
}

}  // namespace quorvex::account
