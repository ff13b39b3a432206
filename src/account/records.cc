#include "account/records.h"

#include <fmt/format.h>

#include <tuple>
#include <type_traits>

#include "core/format.h"
#include "json/encode.h"

namespace quorvex::account {
namespace {

using core::Errorf;

// How a member is left out of a record's JSON.
enum class Omit { Never, WhenEmpty };

template <class R, class M>
struct Field {
  std::string_view name;
  M R::*member;
  Omit omit = Omit::Never;
};

template <class R, class M>
constexpr Field<R, M> F(std::string_view name, M R::*member, Omit omit = Omit::Never) {
  return {name, member, omit};
}

template <class T>
struct Schema;

template <>
struct Schema<Tokens> {
  static constexpr std::string_view name = "Tokens";
  static constexpr auto fields =
      std::tuple{F("access_token", &Tokens::AccessToken), F("expires_in", &Tokens::ExpiresIn),
                 F("refresh_token", &Tokens::RefreshToken),
                 F("refresh_expires_in", &Tokens::RefreshExpiresIn)};
};

template <>
struct Schema<Me> {
  static constexpr std::string_view name = "Me";
  static constexpr auto fields =
      std::tuple{F("user_id", &Me::UserID), F("email", &Me::Email), F("username", &Me::Username),
                 F("balance", &Me::Balance), F("device", &Me::Device)};
};

template <>
struct Schema<Key> {
  static constexpr std::string_view name = "Key";
  static constexpr auto fields = std::tuple{
      F("id", &Key::ID),
      F("name", &Key::Name),
      F("key", &Key::Key),
      F("status", &Key::Status),
      F("group_id", &Key::GroupID),
      F("group_name", &Key::GroupName),
      F("platform", &Key::Platform),
      F("only", &Key::Only),
      F("quota", &Key::Quota),
      F("quota_used", &Key::QuotaUsed),
      F("rate_limit_5h", &Key::RateLimit5h),
      F("rate_limit_1d", &Key::RateLimit1d),
      F("rate_limit_7d", &Key::RateLimit7d),
      F("expires_at", &Key::ExpiresAt),
      F("updated_at", &Key::UpdatedAt),
  };
};

template <>
struct Schema<KeyGroup> {
  static constexpr std::string_view name = "KeyGroup";
  static constexpr auto fields = std::tuple{F("id", &KeyGroup::ID), F("name", &KeyGroup::Name),
                                            F("description", &KeyGroup::Description),
                                            F("rate_multiplier", &KeyGroup::RateMultiplier)};
};

template <>
struct Schema<KeySpend> {
  static constexpr std::string_view name = "KeySpend";
  static constexpr auto fields = std::tuple{F("today_actual_cost", &KeySpend::Today),
                                            F("total_actual_cost", &KeySpend::Last30D)};
};

template <>
struct Schema<UsagePoint> {
  static constexpr std::string_view name = "UsagePoint";
  static constexpr auto fields =
      std::tuple{F("date", &UsagePoint::Date), F("actual_cost", &UsagePoint::ActualCost)};
};

template <>
struct Schema<UsageTrend> {
  static constexpr std::string_view name = "UsageTrend";
  static constexpr auto fields =
      std::tuple{F("timezone", &UsageTrend::Timezone), F("granularity", &UsageTrend::Granularity),
                 F("start_date", &UsageTrend::StartDate), F("end_date", &UsageTrend::EndDate),
                 F("points", &UsageTrend::Points)};
};

template <>
struct Schema<UsageRequest> {
  static constexpr std::string_view name = "UsageRequest";
  static constexpr auto fields = std::tuple{
      F("id", &UsageRequest::ID),
      F("api_key_id", &UsageRequest::APIKeyID),
      F("api_key_name", &UsageRequest::APIKeyName),
      F("model", &UsageRequest::Model),
      F("input_tokens", &UsageRequest::InputTokens),
      F("output_tokens", &UsageRequest::OutputTokens),
      F("cache_read_tokens", &UsageRequest::CacheReadTokens),
      F("cache_creation_tokens", &UsageRequest::CacheCreationTokens),
      F("actual_cost", &UsageRequest::ActualCost),
      F("duration_ms", &UsageRequest::DurationMs),
      F("created_at", &UsageRequest::CreatedAt),
  };
};

template <>
struct Schema<UsageRequestsPage> {
  static constexpr std::string_view name = "UsageRequestsPage";
  static constexpr auto fields =
      std::tuple{F("items", &UsageRequestsPage::Items), F("page", &UsageRequestsPage::Page),
                 F("total", &UsageRequestsPage::Total), F("has_more", &UsageRequestsPage::HasMore),
                 F("timezone", &UsageRequestsPage::Timezone)};
};

template <>
struct Schema<CreateKeyRequest> {
  static constexpr std::string_view name = "CreateKeyRequest";
  using R = CreateKeyRequest;
  static constexpr auto fields = std::tuple{
      F("name", &R::Name),
      F("group_id", &R::GroupID),
      F("custom_key", &R::CustomKey, Omit::WhenEmpty),
      F("quota", &R::Quota, Omit::WhenEmpty),
      F("rate_limit_5h", &R::RateLimit5h, Omit::WhenEmpty),
      F("rate_limit_1d", &R::RateLimit1d, Omit::WhenEmpty),
      F("rate_limit_7d", &R::RateLimit7d, Omit::WhenEmpty),
      F("expires_in_days", &R::ExpiresInDays, Omit::WhenEmpty),
  };
};

template <>
struct Schema<UpdateKeyRequest> {
  static constexpr std::string_view name = "UpdateKeyRequest";
  using R = UpdateKeyRequest;
  static constexpr auto fields = std::tuple{
      F("name", &R::Name, Omit::WhenEmpty),
      F("group_id", &R::GroupID, Omit::WhenEmpty),
      F("status", &R::Status, Omit::WhenEmpty),
      F("quota", &R::Quota, Omit::WhenEmpty),
      F("rate_limit_5h", &R::RateLimit5h, Omit::WhenEmpty),
      F("rate_limit_1d", &R::RateLimit1d, Omit::WhenEmpty),
      F("rate_limit_7d", &R::RateLimit7d, Omit::WhenEmpty),
      F("expires_at", &R::ExpiresAt, Omit::WhenEmpty),
  };
};

template <class T>
concept Record = requires {
  Schema<T>::fields;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// Empty as the omission rule means it: empty text, zero, absent.
template <class M>
bool Empty(const M& m) {
  if constexpr (IsOptional<M>::value) {
    return !m.has_value();
  } else if constexpr (std::is_same_v<M, std::string> || IsVector<M>::value) {
    return m.empty();
  } else {
    return m == M{};
  }
}

core::Error KindError(std::string_view where, std::string_view want) {
  return Errorf("account: decoding %s: want %s", where, want);
}

template <class M>
core::Status Decode(const json::Value& v, M& out, const std::string& where);

template <Record R>
core::Status DecodeRecord(const json::Value& v, R& out, const std::string& where) {
  if (v.IsNull()) return core::Ok();
  if (!v.AsObject()) return std::unexpected(KindError(where, "an object"));
  core::Status status = core::Ok();
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              if (!status) return;
              if (const json::Value* member = v.Find(field.name)) {
                status = Decode(*member, out.*field.member,
                                std::string(Schema<R>::name) + "." + std::string(field.name));
              }
            }(),
            ...);
      },
      Schema<R>::fields);
  return status;
}

template <class M>
core::Status Decode(const json::Value& v, M& out, const std::string& where) {
  if constexpr (Record<M>) {
    return DecodeRecord(v, out, where);
  } else if constexpr (IsOptional<M>::value) {
    if (v.IsNull()) {
      out.reset();
      return core::Ok();
    }
    typename M::value_type inner{};
    if (auto ok = Decode(v, inner, where); !ok) return ok;
    out = std::move(inner);
    return core::Ok();
  } else if (v.IsNull()) {
    return core::Ok();  // null leaves the member as it was
  } else if constexpr (IsVector<M>::value) {
    const json::Array* items = v.AsArray();
    if (!items) return std::unexpected(KindError(where, "a list"));
    out.clear();
    for (const json::Value& item : *items) {
      typename M::value_type element{};
      if (auto ok = Decode(item, element, where); !ok) return ok;
      out.push_back(std::move(element));
    }
    return core::Ok();
  } else if constexpr (std::is_same_v<M, std::string>) {
    if (!v.String()) return std::unexpected(KindError(where, "a text"));
    out = *v.String();
    return core::Ok();
  } else if constexpr (std::is_same_v<M, bool>) {
    if (!v.Get<bool>()) return std::unexpected(KindError(where, "true or false"));
    out = *v.Get<bool>();
    return core::Ok();
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    auto i = v.Integer();
    if (!i) return std::unexpected(KindError(where, "an integer"));
    out = *i;
    return core::Ok();
  } else if constexpr (std::is_same_v<M, double>) {
    auto d = v.Float();
    if (!d) return std::unexpected(KindError(where, "a number"));
    out = *d;
    return core::Ok();
  } else if constexpr (std::is_same_v<M, DateTime>) {
    if (!v.String()) return std::unexpected(KindError(where, "a date-time text"));
    auto t = DateTime::Parse(*v.String());
    if (!t) return std::unexpected(Errorf("account: decoding %s: %w", where, t.error()));
    out = *t;
    return core::Ok();
  } else {
    static_assert(sizeof(M) == 0, "no JSON form for this member");
  }
}

template <class M>
core::Result<std::string> Encode(const M& m);

template <Record R>
core::Result<std::string> EncodeRecord(const R& record) {
  std::string out = "{";
  std::optional<core::Error> failure;
  std::apply(
      [&](const auto&... field) {
        (
            [&] {
              if (failure) return;
              const auto& member = record.*field.member;
              if (field.omit == Omit::WhenEmpty && Empty(member)) return;
              auto text = Encode(member);
              if (!text) {
                failure = text.error();
                return;
              }
              if (out.size() > 1) out += ',';
              out += json::Quote(field.name) + ":" + *text;
            }(),
            ...);
      },
      Schema<R>::fields);
  if (failure) return std::unexpected(*failure);
  return out + "}";
}

template <class M>
core::Result<std::string> Encode(const M& m) {
  if constexpr (Record<M>) {
    return EncodeRecord(m);
  } else if constexpr (IsOptional<M>::value) {
    if (!m) return std::string("null");
    return Encode(*m);
  } else if constexpr (IsVector<M>::value) {
    std::string out = "[";
    for (const auto& item : m) {
      auto text = Encode(item);
      if (!text) return text;
      if (out.size() > 1) out += ',';
      out += *text;
    }
    return out + "]";
  } else if constexpr (std::is_same_v<M, DateTime>) {
    return json::Quote(m.Format());
  } else {
    return json::Encode(json::Value(m));
  }
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Reads exactly `width` digits at `at`.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t width) {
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
    auto oh = Digits(text, at + 1, 2), om = Digits(text, at + 4, 2);
    if (at >= text.size() || (text[at] != '+' && text[at] != '-') || !oh || !om ||
        text[at + 3] != ':' || *oh > 23 || *om > 59) {
      return bad();
    }
    t.offsetMinutes = (text[at] == '-' ? -1 : 1) * (*oh * 60 + *om);
    at += 6;
  }
  if (at != text.size()) return bad();
  return t;
}

std::string DateTime::Format() const {
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", year, month, day, hour,
                                minute, second);
  if (nanos != 0) {
    std::string fraction = fmt::format("{:09d}", nanos);
    while (fraction.ends_with('0')) fraction.pop_back();
    out += "." + fraction;
  }
  if (offsetMinutes == 0) return out + "Z";
  const int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  return out +
         fmt::format("{}{:02d}:{:02d}", offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
}

std::int64_t DateTime::UnixSeconds() const {
  // Days from the civil date, after Howard Hinnant's algorithm.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second - std::int64_t{offsetMinutes} * 60;
}

template <class T>
core::Result<T> FromJSON(const json::Value& value) {
  T record{};
  if (auto ok = DecodeRecord(value, record, std::string(Schema<T>::name)); !ok) {
    return std::unexpected(ok.error());
  }
  return record;
}

template <class T>
core::Result<std::string> ToJSONText(const T& record) {
  return EncodeRecord(record);
}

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
