// The demo accounts' usage: a spending trend and pages of requests for each period, on fixed
// dates so that screenshots compare. Each period's answers name a different time zone the way
// the relay does ("Local", real zone names) and the 30-day period one that no platform knows.
// The two accounts spend differently and on their own keys, so a second sign-in can be told
// from the first.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/format.h"
#include "json/encode.h"
#include "testhost/relay.h"

namespace quorvex::testhost {
namespace {

using Relay = testsupport::FakeRelay;
using namespace std::chrono;

constexpr year_month_day kToday{year{2026}, December, day{15}};
constexpr int kRequestPages = 3;
constexpr int kRequestsPerPage = 8;

struct PeriodShape {
  std::string_view name;
  bool hourly;
  int points;       // hours of the day, or days up to today
  int lastDayBack;  // the last point's day, counted back from today
  std::string_view trendZone;
  std::string_view requestsZone;
};

// Today runs until 14:00, so its hourly series is shorter than a day.
constexpr PeriodShape kPeriods[] = {
    {"today", true, 15, 0, "Asia/Shanghai", "Asia/Shanghai"},
    {"yesterday", true, 24, 1, "Asia/Shanghai", "Local"},
    {"7d", false, 7, 0, "America/New_York", "America/New_York"},
    {"30d", false, 30, 0, "Nowhere/Atlantis", "Nowhere/Atlantis"},
};

const PeriodShape* FindPeriod(std::string_view name) {
  for (const auto& p : kPeriods) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::string DayText(int back) {
  const year_month_day d{sys_days(kToday) - days(back)};
  return core::Sprintf("%04d-%02d-%02d", static_cast<int>(d.year()),
                       static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

// A cost as JSON, rounded to the relay's eight decimals.
std::string Amount(double cost) {
  return json::Encode(json::Value(std::round(cost * 1e8) / 1e8)).value_or("0");
}

// Each account's own key (as the demo accounts list it) and the share of the curve it spends.
struct Spender {
  std::int64_t keyID;
  std::string_view keyName;
  double scale;
};
constexpr Spender kSpenders[] = {{11, "demo-main", 1.0}, {21, "second-only", 0.2}};

// A made-up but steady spending curve, with some idle points; one key spends a third of it.
double Cost(const Spender& s, int index, std::int64_t keyID) {
  if (index % 5 == 3) return 0;
  const double cost = (0.35 + static_cast<double>((index * 37) % 23) * 0.41) * s.scale;
  return keyID == 0 ? cost : cost / 3;
}

std::string TrendJSON(const Spender& s, const PeriodShape& p, std::int64_t keyID) {
  std::string points;
  const int firstDayBack = p.hourly ? p.lastDayBack : p.lastDayBack + p.points - 1;
  for (int i = 0; i < p.points; ++i) {
    const std::string date = p.hourly ? core::Sprintf("%s %02d:00", DayText(p.lastDayBack), i)
                                      : DayText(firstDayBack - i);
    if (!points.empty()) points += ",";
    points += core::Sprintf(R"({"date":%s,"actual_cost":%s})", json::Quote(date),
                            Amount(Cost(s, i, keyID)));
  }
  return core::Sprintf(
      R"({"timezone":%s,"granularity":%s,"start_date":%s,"end_date":%s,"points":[%s]})",
      json::Quote(p.trendZone), json::Quote(p.hourly ? "hour" : "day"),
      json::Quote(DayText(firstDayBack)), json::Quote(DayText(p.lastDayBack)), points);
}

// Requests of the account's key; some have no key name (the page names them from its list),
// some no model and some no duration.
std::string RequestsJSON(const Spender& s, const PeriodShape& p, std::int64_t keyID,
                         std::int64_t page) {
  std::string items;
  for (int i = 0; i < kRequestsPerPage; ++i) {
    const int n = static_cast<int>(page - 1) * kRequestsPerPage + i;
    const std::int64_t key = keyID != 0 ? keyID : s.keyID;
    const std::string name = n % 4 == 1 || key != s.keyID ? "" : std::string(s.keyName);
    const std::string model =
        n % 7 == 5 ? "" : (n % 3 == 0 ? "claude-sonnet-4-5" : "gpt-5.1-codex");
    const std::string duration = n % 6 == 4 ? "null" : std::to_string(800 + (n * 613) % 9000);
    const int minutes = 13 * 60 + 50 - n * 7;
    const std::string created = core::Sprintf("%sT%02d:%02d:%02dZ", DayText(p.lastDayBack),
                                              minutes / 60, minutes % 60, (n * 17) % 60);
    if (!items.empty()) items += ",";
    items += core::Sprintf(
        R"({"id":%d,"created_at":%s,"api_key_id":%d,"api_key_name":%s,"model":%s,)"
        R"("input_tokens":%d,"output_tokens":%d,"cache_read_tokens":%d,"cache_creation_tokens":%d,)"
        R"("actual_cost":%s,"duration_ms":%s})",
        9000 - n, json::Quote(created), key, json::Quote(name), json::Quote(model), 1200 + n * 311,
        90 + n * 47, n % 2 ? 0 : 24000 + n * 1000, n % 3 ? 0 : 512,
        Amount((0.0123 + n * 0.00071) * s.scale), duration);
  }
  const std::string total =
      p.name == "30d" ? "null" : std::to_string(kRequestPages * kRequestsPerPage);
  return core::Sprintf(R"({"items":[%s],"page":%d,"total":%s,"has_more":%s,"timezone":%s})", items,
                       page, total, page < kRequestPages ? "true" : "false",
                       json::Quote(p.requestsZone));
}

std::int64_t QueryNumber(const Relay::Request& r, std::string_view name, std::int64_t fallback) {
  const std::string text = Relay::QueryValue(r.query, name);
  return text.empty() ? fallback : std::stoll(text);
}

}  // namespace

void ServeUsage(Relay& relay, std::function<int(const Relay::Request&)> accountOf) {
  relay.HandleAPI("GET", "/usage/trend", [accountOf](const Relay::Request& r) {
    const int account = accountOf(r);
    if (account < 0) return Relay::Fail(401, "UNAUTHORIZED");
    const PeriodShape* p = FindPeriod(Relay::QueryValue(r.query, "period"));
    if (!p) return Relay::Fail(400, "BAD_REQUEST", "period");
    return Relay::Ok(TrendJSON(kSpenders[account % 2], *p, QueryNumber(r, "api_key_id", 0)));
  });
  relay.HandleAPI("GET", "/usage/requests", [accountOf](const Relay::Request& r) {
    const int account = accountOf(r);
    if (account < 0) return Relay::Fail(401, "UNAUTHORIZED");
    const PeriodShape* p = FindPeriod(Relay::QueryValue(r.query, "period"));
    const std::int64_t page = QueryNumber(r, "page", 1);
    if (!p || page < 1 || page > kRequestPages) return Relay::Fail(400, "BAD_REQUEST", "page");
    return Relay::Ok(
        RequestsJSON(kSpenders[account % 2], *p, QueryNumber(r, "api_key_id", 0), page));
  });
}

}  // namespace quorvex::testhost
