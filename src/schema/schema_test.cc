/*
 * Tests how the schema reads a decoded JSON value into records described by Of<> specializations,
 * and how it encodes them back to text. Two test records are described by field tables: Outer,
 * which holds a list of Inner. Read decodes the text, reads an Outer through a Reader and encodes
 * it again, so each case compares one round trip or one error text. The Reader's callbacks build
 * errors that name the record, member and item, and its find callback decides how members are
 * looked up.
 */
#include "schema/schema.h"

#include <gtest/gtest.h>

#include "json/decode.h"

namespace quorvex::schema {
namespace {

struct Inner {
  std::string id;
  std::int64_t size = 0;
};

struct Outer {
  std::string name;
  bool on = false;
  std::optional<std::int64_t> group;
  std::vector<Inner> items;
  std::map<std::string, std::int64_t, std::less<>> sizes;
  std::vector<std::string> tags;
  bool power = false;
};

// A flag written as "on" or "off".
struct OnOff {
  // Accepts exactly "on" or "off". Any other text becomes the error that badText prefixes with the
  // member, so "dim" gives "power: neither on nor off".
  static core::Result<bool> Parse(std::string_view text) {
    if (text == "on" || text == "off") return text == "on";
    return std::unexpected(core::Error("neither on nor off"));
  }
  static std::string Format(bool on) { return on ? "on" : "off"; }
};

}  // namespace

template <>
struct Of<Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields = std::tuple{F("id", &Inner::id), F("size", &Inner::size)};
};

template <>
struct Of<Outer> {
  using R = Outer;
  static constexpr std::string_view name = "Outer";
  // The encoded texts list members in this order. tags is left out of the output when empty, and
  // power goes through OnOff, so it is read and written as text.
  static constexpr auto fields = std::tuple{F("name", &R::name),
                                            F("on", &R::on),
                                            F("group", &R::group),
                                            F("items", &R::items),
                                            F("sizes", &R::sizes),
                                            F("tags", &R::tags, Omit::kWhenEmpty),
                                            AsText<OnOff>("power", &R::power)};
};

namespace {

// Names every wrong member by its place, so a case shows where the reader looked.
Reader Plain(bool nullIsEmpty = true) {
  // The wrongKind text is record, dot, member, "[]" when the fault is in an item, then the wanted
  // kind as its integer. A number for name gives "Outer.name 2", and a top value that is no object
  // gives "Outer. 0" with an empty member.
  return Reader{
      .wrongKind =
          [](const Where& w, Want want) {
            return core::Error(std::string(w.record) + "." + std::string(w.member) +
                               (w.item ? "[]" : "") + " " + std::to_string(static_cast<int>(want)));
          },
      .badText =
          [](const Where& w, const core::Error& err) {
            return core::Error(std::string(w.member) + ": " + err.Text());
          },
      .nullIsEmpty = nullIsEmpty,
  };
}

// Checks decoding, then reading, then encoding, and returns the first failure's text. A successful
// read therefore shows as the full text with every default filled in.
std::string Read(std::string_view text, const Reader& reader) {
  auto value = json::Decode(text);
  if (!value) return "not JSON";
  auto outer = Decode<Outer>(*value, reader);
  if (!outer) return outer.error().Text();
  auto back = EncodeText(*outer);
  return back ? *back : back.error().Text();
}

TEST(SchemaTest, ReadsTheTableAndNamesTheWrongMember) {
  struct Case {
    const char* name;
    std::string text;
    bool nullIsEmpty;
    std::string want;
  };
  // What an Outer with nothing set encodes to: a null group, empty containers and power "off".
  // There is no tags member because tags is omitted when empty.
  const std::string empty =
      R"({"name":"","on":false,"group":null,"items":[],"sizes":{},"power":"off"})";
  const std::vector<Case> cases = {
      {"every kind",
       R"({"name":"n","on":true,"group":7,"items":[{"id":"a","size":2}],"sizes":{"x":1},)"
       R"("tags":["t"],"other":[1]})",
       true,
       R"({"name":"n","on":true,"group":7,"items":[{"id":"a","size":2}],"sizes":{"x":1},)"
       R"("tags":["t"],"power":"off"})"},
      {"a member in its own text form", R"({"power":"on"})", true,
       R"({"name":"","on":false,"group":null,"items":[],"sizes":{},"power":"on"})"},
      {"a text its form refuses", R"({"power":"dim"})", true, "power: neither on nor off"},
      {"a text form of another kind", R"({"power":true})", true, "Outer.power 2"},
      {"missing and null members stay empty", R"({"name":null,"group":null})", true, empty},
      {"null record", "null", true, empty},
      {"not an object", "[]", true, "Outer. 0"},
      {"a text of another kind", R"({"name":1})", true, "Outer.name 2"},
      {"a flag of another kind", R"({"on":"yes"})", true, "Outer.on 4"},
      {"an item of another kind", R"({"items":[1]})", true, "Outer.items[] 0"},
      {"a member of an item", R"({"items":[{"size":"1"}]})", true, "Inner.size 5"},
      {"an object item of another kind", R"({"sizes":{"x":"1"}})", true, "Outer.sizes[] 5"},
      {"null items read as empty ones", R"({"items":[null],"tags":[null]})", true,
       R"({"name":"","on":false,"group":null,"items":[{"id":"","size":0}],"sizes":{},"tags":[""],)"
       R"("power":"off"})"},
      {"null items refused", R"({"tags":[null]})", false, "Outer.tags[] 2"},
      {"null record items refused", R"({"items":[null]})", false, "Outer.items[] 0"},
      {"a null record refused", "null", false, "Outer. 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Read(c.text, Plain(c.nullIsEmpty)), c.want);
  }
}

TEST(SchemaTest, FindsMembersAsTheReaderDoes) {
  Reader reader = Plain();
  // Matches a key when each of its bytes, with bit 0x20 set, equals the name's byte. Only the key
  // side is folded, so "NAME" finds the member the table spells "name".
  reader.find = [](const json::Object& object, std::string_view name) -> const json::Value* {
    for (const auto& [key, value] : object) {
      if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(),
                                                  [](char a, char b) { return (a | 0x20) == b; })) {
        return &value;
      }
    }
    return nullptr;
  };
  auto outer = Decode<Outer>(*json::Decode(R"({"NAME":"n"})"), reader);
  ASSERT_TRUE(outer) << outer.error().Text();
  EXPECT_EQ(outer->name, "n");
}

}  // namespace
}  // namespace quorvex::schema
