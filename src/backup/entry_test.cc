/*
 * Checks time formatting and parsing, and an entry's JSON form, against fixed texts. Each
 * formatted time must parse back to the same instant cut to whole microseconds. Offsets are folded
 * into UTC, and every malformed text fails with one fixed message. An entry encoded by ToJSON must
 * match an exact text with its keys in sorted order, and must read back through EntryFromJSON with
 * its content left empty.
 */
#include "backup/entry.h"

#include <gtest/gtest.h>

#include "core/format.h"
#include "json/encode.h"

namespace quorvex::backup {
namespace {

using namespace std::chrono;

core::TimePoint At(sys_days day, nanoseconds since) {
  return core::TimePoint(duration_cast<core::TimePoint::duration>(day.time_since_epoch() + since));
}

TEST(Time, FormatsRfc3339WithoutTrailingZeros) {
  const sys_days day = 2024y / May / 1;
  struct Case {
    core::TimePoint t;
    std::string text;
  };
  const Case cases[] = {
      {At(day, hours(10) + minutes(20) + seconds(30)), "2024-05-01T10:20:30Z"},
      {At(day, seconds(30) + microseconds(120000)), "2024-05-01T00:00:30.12Z"},
      {At(day, microseconds(1)), "2024-05-01T00:00:00.000001Z"},
      {At(day, nanoseconds(1999)), "2024-05-01T00:00:00.000001Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTime(c.t), c.text);
    // The text carries no more than microseconds, so the parsed value is compared with the time
    // floored to microseconds.
    EXPECT_EQ(ParseTime(c.text).value(), floor<microseconds>(c.t)) << c.text;
  }
}

TEST(Time, ParsesOffsetsAndRefusesOtherText) {
  const sys_days day = 2024y / May / 1;
  // +02:00 is two hours ahead of UTC, so 12:00 there is 10:00 UTC.
  EXPECT_EQ(ParseTime("2024-05-01T12:00:00+02:00").value(), At(day, hours(10)));
  // -01:00 is an hour behind, so 00:30:00.5 there is 01:30:00.5 UTC.
  EXPECT_EQ(ParseTime("2024-05-01T00:30:00.5-01:00").value(),
            At(day, hours(1) + minutes(30) + milliseconds(500)));
  // These are refused in turn: empty text, a date alone, no zone, February 30, hour 24, a dot with
  // no digits, trailing text, and a space in place of T.
  for (const char* bad :
       {"", "2024-05-01", "2024-05-01T10:20:30", "2024-02-30T00:00:00Z", "2024-05-01T24:00:00Z",
        "2024-05-01T10:20:30.Z", "2024-05-01T10:20:30Zjunk", "2024-05-01 10:20:30Z"}) {
    auto got = ParseTime(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().Text(), "parsing time " + core::Quote(bad) + ": not RFC 3339");
  }
}

TEST(Entry, RoundTripsThroughJSON) {
  const Entry entry{
      .ID = "20240501-102030.000001-0a0b0c",
      .Agent = "codex",
      .Created = At(2024y / May / 1, hours(10) + minutes(20) + seconds(30) + microseconds(1)),
      .Baseline = true,
      .Reason = "import",
      .Files = {{.Path = "/home/u/.codex/config.toml",
                 .Existed = true,
                 .Hash = "ab",
                 .Blob = "0.bin",
                 .Data = "never written"},
                {.Path = "toolkit:import-record", .Blob = "1.bin", .Internal = true}}};
  // The first file has neither "internal" nor "mode", and its Data must not appear anywhere in the
  // text.
  const std::string text = json::Encode(ToJSON(entry)).value();
  EXPECT_EQ(
      text,
      R"({"agent":"codex","baseline":true,"created":"2024-05-01T10:20:30.000001Z",)"
      R"("files":[{"blob":"0.bin","existed":true,"hash":"ab","path":"/home/u/.codex/config.toml"},)"
      R"({"blob":"1.bin","existed":false,"hash":"","internal":true,"path":"toolkit:import-record"}],)"
      R"("id":"20240501-102030.000001-0a0b0c","reason":"import"})");
  auto back = EntryFromJSON(ToJSON(entry));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ID, entry.ID);
  EXPECT_EQ(back->Created, entry.Created);
  EXPECT_TRUE(back->Baseline);
  ASSERT_EQ(back->Files.size(), 2u);
  EXPECT_EQ(back->Files[0].Path, entry.Files[0].Path);
  EXPECT_EQ(back->Files[0].Data, "");
  EXPECT_TRUE(back->Files[1].Internal);
}

}  // namespace
}  // namespace quorvex::backup
