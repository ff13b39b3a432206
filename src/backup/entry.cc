/*
 * Turns backup entries and their files into JSON manifests and back, with creation times written
 * and read as RFC 3339 text in UTC. ToJSON writes each file through FileJSON, which leaves out
 * optional fields that hold their default. EntryFromJSON reads most fields leniently through
 * defaults. It refuses a manifest of the wrong shape with a "manifest:" error, and passes on
 * ParseTime's error for a time it cannot read.
 */
#include "backup/entry.h"

#include <fmt/format.h>

#include <charconv>

#include "core/format.h"

namespace quorvex::backup {
namespace {

using namespace std::chrono;

json::Value FileJSON(const File& file) {
  json::Object o{
      {"path", file.Path}, {"existed", file.Existed}, {"hash", file.Hash}, {"blob", file.Blob}};
  // A false Internal and a zero Mode are left out; on reading, BoolOr and ModeOf give false and 0
  // for them again, so the round trip is unchanged.
  if (file.Internal) o.emplace("internal", true);
  if (file.Mode != 0) o.emplace("mode", static_cast<std::int64_t>(file.Mode));
  return o;
}

core::Error BadManifest(std::string_view what) { return core::Errorf("manifest: %s", what); }

// A file's kept permission bits; 0 when none are kept or they are not bits.
std::uint32_t ModeOf(const json::Value& file) {
  const json::Value* mode = file.Find("mode");
  const auto bits = mode ? mode->Integer() : std::nullopt;
  // Only values from 1 to 0777 are kept. A value with bits above 0777, a negative number or a
  // non-integer reads as 0, the same as no mode. For example, 0644 (420) is kept, and 04755 reads
  // as 0.
  return bits && *bits > 0 && *bits <= 0777 ? static_cast<std::uint32_t>(*bits) : 0;
}

// `n` decimal digits at `text[at]`, or -1.
int Digits(std::string_view text, std::size_t at, std::size_t n) {
  // A field that would run past the end of the text gives -1 instead of being read.
  if (at + n > text.size()) return -1;
  int value = 0;
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + n, value);
  // from_chars stops at the first non-digit, so requiring the end at at + n refuses a short field
  // such as "1x".
  if (ec != std::errc() || end != text.data() + at + n) return -1;
  return value;
}

bool CharAt(std::string_view text, std::size_t at, char c) {
  return at < text.size() && text[at] == c;
}

}  // namespace

std::string FormatTime(core::TimePoint t) {
  // Truncating to microseconds limits the output to six fraction digits.
  const auto us = floor<microseconds>(t);
  const auto day = floor<days>(us);
  const year_month_day ymd{day};
  // floor<days> keeps the time of day non-negative even before the epoch, so hh_mm_ss gets a value
  // from 0 up to 24 hours.
  const hh_mm_ss hms{us - day};
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", int(ymd.year()),
                                unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                                hms.minutes().count(), hms.seconds().count());
  if (const auto fraction = hms.subseconds().count(); fraction != 0) {
    std::string digits = fmt::format("{:06d}", fraction);
    // Trailing zeros are dropped: 500000 µs becomes ".5" and 120 µs becomes ".00012", and a whole
    // second gets no fraction at all.
    digits.erase(digits.find_last_not_of('0') + 1);
    out += "." + digits;
  }
  return out + "Z";
}

core::Result<core::TimePoint> ParseTime(std::string_view text) {
  const auto bad = [&] {
    return std::unexpected(core::Errorf("parsing time %q: not RFC 3339", text));
  };
  // The fields sit at the fixed positions of YYYY-MM-DDTHH:MM:SS, and each must be exactly its
  // count of digits.
  const int y = Digits(text, 0, 4), mo = Digits(text, 5, 2), d = Digits(text, 8, 2);
  const int h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0 || !CharAt(text, 4, '-') ||
      !CharAt(text, 7, '-') || !(CharAt(text, 10, 'T') || CharAt(text, 10, 't')) ||
      !CharAt(text, 13, ':') || !CharAt(text, 16, ':') || h > 23 || mi > 59 || s > 59) {
    return bad();
  }
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)),
                           day(static_cast<unsigned>(d))};
  // ok() refuses days that the month does not have, such as February 30.
  if (!ymd.ok()) return bad();
  std::size_t at = 19;
  nanoseconds fraction{0};
  if (CharAt(text, at, '.')) {
    std::size_t n = 0;
    std::int64_t ns = 0;
    // Every digit is counted but only the first nine are added; more than nine digits are refused
    // below.
    while (at + 1 + n < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1 + n]))) {
      if (n < 9) ns = ns * 10 + (text[at + 1 + n] - '0');
      ++n;
    }
    if (n == 0 || n > 9) return bad();
    // This scales the fraction to nanoseconds: ".5" gives n = 1 and ns = 5, which times 10^8 is
    // 500000000.
    for (std::size_t i = n; i < 9; ++i) ns *= 10;
    fraction = nanoseconds(ns);
    at += 1 + n;
  }
  minutes offset{0};
  if (CharAt(text, at, 'Z') || CharAt(text, at, 'z')) {
    at += 1;
  } else if (CharAt(text, at, '+') || CharAt(text, at, '-')) {
    const int oh = Digits(text, at + 1, 2), om = Digits(text, at + 4, 2);
    if (oh < 0 || om < 0 || !CharAt(text, at + 3, ':') || oh > 23 || om > 59) return bad();
    // For example, "+05:30" gives 330 minutes, which is later subtracted to reach UTC.
    offset = hours(oh) + minutes(om);
    if (text[at] == '-') offset = -offset;
    // The offset takes six characters: the sign, two digits, a colon and two digits.
    at += 6;
  } else {
    return bad();
  }
  // Anything after the zone, such as a trailing space, is refused.
  if (at != text.size()) return bad();
  const auto local = sys_days(ymd) + hours(h) + minutes(mi) + seconds(s) + fraction;
  // Subtracting the offset turns the local time into UTC, so 12:00+05:30 becomes 06:30Z;
  // duration_cast then truncates to the TimePoint's resolution.
  return core::TimePoint(
      duration_cast<core::TimePoint::duration>((local - offset).time_since_epoch()));
}

json::Value ToJSON(const Entry& entry) {
  json::Array files;
  for (const File& file : entry.Files) files.push_back(FileJSON(file));
  return json::Object{{"id", entry.ID},
                      {"agent", entry.Agent},
                      {"created", FormatTime(entry.Created)},
                      {"baseline", entry.Baseline},
                      {"reason", entry.Reason},
                      {"files", std::move(files)}};
}

core::Result<Entry> EntryFromJSON(const json::Value& value) {
  if (!value.AsObject()) return std::unexpected(BadManifest("not an object"));
  Entry entry{.ID = value.StringOr("id"),
              .Agent = value.StringOr("agent"),
              .Baseline = value.BoolOr("baseline"),
              .Reason = value.StringOr("reason")};
  // A missing created leaves the Entry's default time; only a created that is present but not
  // text, or cannot be parsed, fails.
  if (const json::Value* created = value.Find("created")) {
    if (!created->String()) return std::unexpected(BadManifest("created is not a text"));
    auto t = ParseTime(*created->String());
    if (!t) return std::unexpected(t.error());
    entry.Created = *t;
  }
  // A null files is treated like a missing one, and the entry gets no files.
  if (const json::Value* files = value.Find("files"); files && !files->IsNull()) {
    if (!files->AsArray()) return std::unexpected(BadManifest("files is not a list"));
    for (const json::Value& f : *files->AsArray()) {
      if (!f.AsObject()) return std::unexpected(BadManifest("a file is not an object"));
      entry.Files.push_back(File{.Path = f.StringOr("path"),
                                 .Existed = f.BoolOr("existed"),
                                 .Hash = f.StringOr("hash"),
                                 .Blob = f.StringOr("blob"),
                                 .Internal = f.BoolOr("internal"),
                                 .Mode = ModeOf(f)});
    }
  }
  return entry;
}

}  // namespace quorvex::backup
