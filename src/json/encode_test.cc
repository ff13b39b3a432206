/*
 * Checks the encoder's fixed output forms against literal expected texts: compact encoding of each
 * kind of value, string quoting, indented layout, and the values it must refuse. Each table-driven
 * test runs every case and labels a failure with the case's name, so one wrong form does not hide
 * the others.
 */
#include "json/encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvex::json {
namespace {

// One compact-encoding expectation; `name` only labels failure messages.
struct Case {
  std::string name;
  Value value;
  std::string want;
};

TEST(Encode, CompactForms) {
  const Case cases[] = {
      {"null", Value(), "null"},
      {"bool", true, "true"},
      {"machine integer", -42, "-42"},
      {"64-bit integer", Int64{9007199254740993}, "9007199254740993"},
      {"number text kept", Number{"1.50e+3"}, "1.50e+3"},
      {"float plain", 1.5, "1.5"},
      {"float whole", 100.0, "100"},
      {"float large plain", 1e20, "100000000000000000000"},
      {"float exponent from 1e21", 1e21, "1e+21"},
      {"float small plain", 0.000001, "0.000001"},
      {"float exponent below 1e-6", 1e-7, "1e-7"},
      {"float exponent two digits", 1.5e-10, "1.5e-10"},
      {"float negative zero", -0.0, "-0"},
      {"float shortest", 0.1 + 0.2, "0.30000000000000004"},
      {"object sorted by byte order",
       Object{{"b", 1}, {"a", Object{}}, {"B", Array{}}, {"\xc3\xa9", true}},
       "{\"B\":[],\"a\":{},\"b\":1,\"\xc3\xa9\":true}"},
      {"string map", StringMap{{"y", "2"}, {"x", "1"}}, R"({"x":"1","y":"2"})"},
      {"lists", Array{1, "a", nullptr, StringList{"p", "q"}}, R"([1,"a",null,["p","q"]])"},
      {"raw JSON keeps order and numbers", RawJSON{" { \"b\" : 1.0 , \"a\" : [ ] } "},
       R"({"b":1.0,"a":[]})"},
      {"raw JSON strings escaped", RawJSON{"[\"<a&b>\", \"\\u003C\xe2\x80\xa8\xff\"]"},
       R"(["\u003ca\u0026b\u003e","\u003C\u2028\ufffd"])"},
  };
  for (const Case& c : cases) {
    auto got = Encode(c.value);
    // The assertion ends the test before `*got` is read from a failed result.
    ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(Encode, StringEscapes) {
  const struct {
    std::string name;
    std::string in;
    std::string want;
  } cases[] = {
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls lowercase", std::string("\x00\x01\x1b\x1f\x7f", 5),
       "\"\\u0000\\u0001\\u001b\\u001f\x7f\""},
      {"html", "<script>&", R"("\u003cscript\u003e\u0026")"},
      {"line and paragraph separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"invalid utf-8", "a\xff\xc3(b\xed\xa0\x80", R"("a\ufffd\ufffd(b\ufffd\ufffd\ufffd")"},
      {"slash and unicode kept", "a/b 模型 \xf0\x9f\x98\x80", "\"a/b 模型 \xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.name;
}

TEST(Encode, Indented) {
  // "a" is written before "b" by byte order, every line after the first (the closing brace too)
  // starts with ">", and the empty containers stay on one line.
  const Value v = Object{{"b", Array{1, Object{}}}, {"a", Object{{"x", "y"}}}, {"c", Array{}}};
  auto got = EncodeIndent(v, ">", "\t");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got,
            "{\n"
            ">\t\"a\": {\n"
            ">\t\t\"x\": \"y\"\n"
            ">\t},\n"
            ">\t\"b\": [\n"
            ">\t\t1,\n"
            ">\t\t{}\n"
            ">\t],\n"
            ">\t\"c\": []\n"
            ">}");
  // A scalar is a single line, so neither the prefix nor the unit appears.
  EXPECT_EQ(EncodeIndent(Value(3), "  ", "  ").value(), "3");
  EXPECT_EQ(EncodeIndent(Object{}, "  ", "  ").value(), "{}");
  // Raw JSON is re-laid-out like a decoded value; with an empty prefix only the unit indents.
  auto raw = EncodeIndent(RawJSON{R"({"k":[1,2]})"}, "", "  ");
  EXPECT_EQ(raw.value(), "{\n  \"k\": [\n    1,\n    2\n  ]\n}");
}

TEST(Encode, RefusesWhatIsNotJSON) {
  // Each case must fail with ErrUnsupported: a leading zero, a leading space and an exponent
  // without digits are not number texts, and the infinity sits inside an array to show the refusal
  // reaches into containers.
  const Value cases[] = {
      RawJSON{"{\"a\":}"},
      RawJSON{""},
      Number{"01"},
      Number{" 1"},
      Number{"1e"},
      std::numeric_limits<double>::quiet_NaN(),
      Array{std::numeric_limits<double>::infinity()},
  };
  for (const Value& v : cases) {
    auto got = Encode(v);
    // Should encoding succeed, the message shows the text it produced.
    ASSERT_FALSE(got) << *got;
    EXPECT_TRUE(got.error().Is(ErrUnsupported)) << got.error().Text();
  }
}

}  // namespace
}  // namespace quorvex::json
