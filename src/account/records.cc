/*
 * Names each account record's JSON members for the schema codec, and phrases decoding errors with
 * the record and member at fault. RFC 3339 times are parsed, written and converted to Unix seconds
 * through DateTime. FromJSON and ToJSONText are defined only here and instantiated for each
 * record, so they serve just the types listed at the end.
 */
#include "account/records.h"

#include <fmt/format.h>

#include "core/format.h"
#include "schema/schema.h"

namespace quorvex::schema {

template <>
struct Of<account::Tokens> {
  using R = account::Tokens;
  static constexpr std::string_view name = "Tokens";
  static constexpr auto fields = std::tuple{
      F("access_token", &R::AccessToken), F("expires_in", &R::ExpiresIn),
      F("refresh_token", &R::RefreshToken), F("refresh_expires_in", &R::RefreshExpiresIn)};
};

template <>
struct Of<account::Me> {
  using R = account::Me;
  static constexpr std::string_view name = "Me";
  static constexpr auto fields =
      std::tuple{F("user_id", &R::UserID), F("email", &R::Email), F("username", &R::Username),
                 F("balance", &R::Balance), F("device", &R::Device)};
};

template <>
struct Of<account::Key> {
  using R = account::Key;
  static constexpr std::string_view name = "Key";
  static constexpr auto fields = std::tuple{
      F("id", &R::ID),
      F("name", &R::Name),
      F("key", &R::Key),
      F("status", &R::Status),
      F("group_id", &R::GroupID),
      F("group_name", &R::GroupName),
      F("platform", &R::Platform),
      F("only", &R::Only),
      F("quota", &R::Quota),
      F("quota_used", &R::QuotaUsed),
      F("rate_limit_5h", &R::RateLimit5h),
      F("rate_limit_1d", &R::RateLimit1d),
      F("rate_limit_7d", &R::RateLimit7d),
      F("expires_at", &R::ExpiresAt),
      F("updated_at", &R::UpdatedAt),
  };
};

template <>
struct Of<account::KeyGroup> {
  using R = account::KeyGroup;
  static constexpr std::string_view name = "KeyGroup";
  static constexpr auto fields =
      std::tuple{F("id", &R::ID), F("name", &R::Name), F("description", &R::Description),
                 F("rate_multiplier", &R::RateMultiplier)};
};

template <>
struct Of<account::KeySpend> {
  using R = account::KeySpend;
  static constexpr std::string_view name = "KeySpend";
  // The JSON names differ from the member names: "total_actual_cost" fills Last30D.
  static constexpr auto fields =
      std::tuple{F("today_actual_cost", &R::Today), F("total_actual_cost", &R::Last30D)};
};

template <>
struct Of<account::UsagePoint> {
  using R = account::UsagePoint;
  static constexpr std::string_view name = "UsagePoint";
  static constexpr auto fields = std::tuple{F("date", &R::Date), F("actual_cost", &R::ActualCost)};
};

template <>
struct Of<account::UsageTrend> {
  using R = account::UsageTrend;
  static constexpr std::string_view name = "UsageTrend";
  static constexpr auto fields = std::tuple{
      F("timezone", &R::Timezone), F("granularity", &R::Granularity),
      F("start_date", &R::StartDate), F("end_date", &R::EndDate), F("points", &R::Points)};
};

template <>
struct Of<account::UsageRequest> {
  using R = account::UsageRequest;
  static constexpr std::string_view name = "UsageRequest";
  static constexpr auto fields = std::tuple{
      F("id", &R::ID),
      F("api_key_id", &R::APIKeyID),
      F("api_key_name", &R::APIKeyName),
      F("model", &R::Model),
      F("input_tokens", &R::InputTokens),
      F("output_tokens", &R::OutputTokens),
      F("cache_read_tokens", &R::CacheReadTokens),
      F("cache_creation_tokens", &R::CacheCreationTokens),
      F("actual_cost", &R::ActualCost),
      F("duration_ms", &R::DurationMs),
      F("created_at", &R::CreatedAt),
  };
};

template <>
struct Of<account::UsageRequestsPage> {
  using R = account::UsageRequestsPage;
  static constexpr std::string_view name = "UsageRequestsPage";
  static constexpr auto fields =
      std::tuple{F("items", &R::Items), F("page", &R::Page), F("total", &R::Total),
                 F("has_more", &R::HasMore), F("timezone", &R::Timezone)};
};

// Name and group_id are always written. Every other member is left out when empty or zero.
template <>
struct Of<account::CreateKeyRequest> {
  using R = account::CreateKeyRequest;
  static constexpr std::string_view name = "CreateKeyRequest";
  static constexpr auto fields = std::tuple{
      F("name", &R::Name),
      F("group_id", &R::GroupID),
      F("custom_key", &R::CustomKey, Omit::kWhenEmpty),
      F("quota", &R::Quota, Omit::kWhenEmpty),
      F("rate_limit_5h", &R::RateLimit5h, Omit::kWhenEmpty),
      F("rate_limit_1d", &R::RateLimit1d, Omit::kWhenEmpty),
      F("rate_limit_7d", &R::RateLimit7d, Omit::kWhenEmpty),
      F("expires_in_days", &R::ExpiresInDays, Omit::kWhenEmpty),
  };
};

template <>
struct Of<account::UpdateKeyRequest> {
  using R = account::UpdateKeyRequest;
  static constexpr std::string_view name = "UpdateKeyRequest";
  // Here every member may be left out. The optional members are left out only when absent, so a
  // present zero or empty text is still sent.
  static constexpr auto fields = std::tuple{
      F("name", &R::Name, Omit::kWhenEmpty),
      F("group_id", &R::GroupID, Omit::kWhenEmpty),
      F("status", &R::Status, Omit::kWhenEmpty),
      F("quota", &R::Quota, Omit::kWhenEmpty),
      F("rate_limit_5h", &R::RateLimit5h, Omit::kWhenEmpty),
      F("rate_limit_1d", &R::RateLimit1d, Omit::kWhenEmpty),
      F("rate_limit_7d", &R::RateLimit7d, Omit::kWhenEmpty),
      F("expires_at", &R::ExpiresAt, Omit::kWhenEmpty),
  };
};

}  // namespace quorvex::schema

namespace quorvex::account {
namespace {

using core::Errorf;

// kNumber breaks to the final return, so every path returns a text, even for a value outside the
// enumeration.
std::string_view WantText(schema::Want want) {
  switch (want) {
    case schema::Want::kObject:
      return "an object";
    case schema::Want::kList:
      return "a list";
    case schema::Want::kText:
      return "a text";
    case schema::Want::kFormatted:
      return "a date-time text";
    case schema::Want::kFlag:
      return "true or false";
    case schema::Want::kInteger:
      return "an integer";
    case schema::Want::kNumber:
      break;
  }
  return "a number";
}

// "Key.name" for a member, "Key" for the record itself.
std::string Place(const schema::Where& where) {
  std::string place(where.record);
  if (!where.member.empty()) place += "." + std::string(where.member);
  return place;
}

// Turns the codec's failures into account errors. For example, a number where Key.status belongs
// reads "account: decoding Key.status: want a text".
const schema::Reader kReader{
    .wrongKind =
        [](const schema::Where& where, schema::Want want) {
          return Errorf("account: decoding %s: want %s", Place(where), WantText(want));
        },
    .badText =
        [](const schema::Where& where, const core::Error& err) {
          return Errorf("account: decoding %s: %w", Place(where), err);
        },
};

// `month` must be 1 to 12, which Parse checks first. Years divisible by 4 are leap, except century
// years not divisible by 400.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads exactly `width` digits at `at`.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t width) {
  // Running past the end gives nullopt, so a short text fails here rather than being read out of
  // range.
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

core::Result<DateTime> DateTime::Parse(std::string_view text) {
  auto bad = [&] { return std::unexpected(Errorf("invalid RFC 3339 time %q", text)); };
  DateTime t;
  auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  // A successful read of the seconds proves the text has at least 19 characters. Because || stops
  // at the first failed read, the separator checks only index inside the text.
  if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
      text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return bad();
  }
  t.year = *year, t.month = *month, t.day = *day;
  t.hour = *hour, t.minute = *minute, t.second = *second;
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) ||
      t.hour > 23 || t.minute > 59 || t.second > 59) {
    return bad();
  }
  std::size_t at = 19;
  // The first fraction digit is worth 100 000 000 ns, and each later digit a tenth as much, so
  // ".25" gives 250 000 000. Digits past the ninth add nothing and are rejected.
  if (at < text.size() && text[at] == '.') {
    std::size_t digits = 0;
    int scale = 100'000'000;
    for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
      t.nanos += (text[at] - '0') * scale;
      scale /= 10;
    }
    if (digits == 0 || digits > 9) return bad();
  }
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else {
    // The offset must be a sign, two digits, ':' and two digits. A successful minutes read proves
    // `at + 6` is within the text, so text[at + 3] is in range.
    auto oh = Digits(text, at + 1, 2), om = Digits(text, at + 4, 2);
    if (at >= text.size() || (text[at] != '+' && text[at] != '-') || !oh || !om ||
        text[at + 3] != ':' || *oh > 23 || *om > 59) {
      return bad();
    }
    // "-05:30" gives -330, and "+08:00" gives 480.
    t.offsetMinutes = (text[at] == '-' ? -1 : 1) * (*oh * 60 + *om);
    at += 6;
  }
  // Trailing text after the offset, and a lowercase 't' or 'z', are rejected.
  if (at != text.size()) return bad();
  return t;
}

std::string DateTime::Format() const {
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", year, month, day, hour,
                                minute, second);
  if (nanos != 0) {
    // Trailing zeros are dropped: 500 000 000 ns is written ".5".
    std::string fraction = fmt::format("{:09d}", nanos);
    while (fraction.ends_with('0')) fraction.pop_back();
    out += "." + fraction;
  }
  // An offset given as "+00:00" is written back as "Z". The DateTime values are equal, but the
  // text differs.
  if (offsetMinutes == 0) return out + "Z";
  const int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  return out +
         fmt::format("{}{:02d}:{:02d}", offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
}

std::int64_t DateTime::UnixSeconds() const {
  // Days from the civil date, after Howard Hinnant's algorithm.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  // The arithmetic is floor division, so years before 0 land in the era below.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // The constant makes 1970-01-01 day zero.
  const std::int64_t days = era * 146097 + doe - 719468;
  // Subtracting the offset converts local time to UTC. For example, 01:00 at +01:00 (offset 60)
  // loses 3600 s and becomes 00:00Z.
  return days * 86400 + hour * 3600 + minute * 60 + second - std::int64_t{offsetMinutes} * 60;
}

template <class T>
core::Result<T> FromJSON(const json::Value& value) {
  // Uses kReader, so decoding errors carry the "account:" prefix and the record and member.
  return schema::Decode<T>(value, kReader);
}

template <class T>
core::Result<std::string> ToJSONText(const T& record) {
  return schema::EncodeText(record);
}

// The templates are defined only in this file, so a record type missing from this list fails to
// link when used with FromJSON, ToJSONText or ToJSON.
#define QUORVEX_ACCOUNT_RECORD(T)                                 \
  template core::Result<T> FromJSON<T>(const json::Value& value); \
  template core::Result<std::string> ToJSONText<T>(const T& record);
QUORVEX_ACCOUNT_RECORD(Tokens)
QUORVEX_ACCOUNT_RECORD(Me)
QUORVEX_ACCOUNT_RECORD(Key)
QUORVEX_ACCOUNT_RECORD(KeyGroup)
QUORVEX_ACCOUNT_RECORD(KeySpend)
QUORVEX_ACCOUNT_RECORD(UsagePoint)
QUORVEX_ACCOUNT_RECORD(UsageTrend)
QUORVEX_ACCOUNT_RECORD(UsageRequest)
QUORVEX_ACCOUNT_RECORD(UsageRequestsPage)
QUORVEX_ACCOUNT_RECORD(CreateKeyRequest)
QUORVEX_ACCOUNT_RECORD(UpdateKeyRequest)
#undef QUORVEX_ACCOUNT_RECORD

}  // namespace quorvex::account
