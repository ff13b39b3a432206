/*
 * Tests SystemRegistry against the live current-user registry. Each test builds a TestKey: a
 * freshly named key with one subkey, removed with its contents when the test ends. The tests write
 * and read back each value type through one handle, and check that NUL-holding names and texts are
 * refused without changing stored values. They also check that a missing key, or a write through a
 * read-only key, is reported distinctly.
 */
#include "platform/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "core/random.h"
#include "platform/windows/text.h"

namespace quorvex::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// A key of its own under the current user's software key, removed with everything in it.
class TestKey {
 public:
  // The random suffix gives each test its own key, so tests and leftover runs do not see each
  // other's values.
  TestKey() : path_("Software\\QuorvexToolkitTest\\" + core::SystemRandom().Hex(8)) {
    HKEY key = nullptr;
    EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, windows::Wide(path_).c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    HKEY sub = nullptr;
    EXPECT_EQ(
        ::RegCreateKeyExW(key, L"Sub\u00e4", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
        ERROR_SUCCESS);
    ::RegCloseKey(sub);
    ::RegCloseKey(key);
  }
  // Deletes the test's key along with every value and subkey a test added.
  ~TestKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, windows::Wide(path_).c_str()); }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(WindowsRegistryTest, ValuesOfEveryTypeRoundTrip) {
  TestKey key;
  auto open = SystemRegistry().Open(RegistryRoot::CurrentUser, key.path(), RegistryView::Bits64,
                                    RegistryAccess::SetValues);
  ASSERT_TRUE(open);
  RegistryKey& k = **open;
  RegistryValue multi;
  multi.type = RegistryValue::Type::MultiString;
  multi.strings = {"a", "\xe4\xb8\xad"};
  RegistryValue binary;
  binary.type = RegistryValue::Type::Binary;
  binary.bytes = std::string("\0\x01\xff", 3);
  ASSERT_TRUE(k.SetValue("Text", RegistryValue::String("\xe5\xbc\xa0\xe4\xb8\x89")));
  ASSERT_TRUE(k.SetValue("Path", RegistryValue::ExpandString("%USERPROFILE%\\bin")));
  ASSERT_TRUE(k.SetValue("Count", RegistryValue::DWord(7)));
  ASSERT_TRUE(k.SetValue("Big", RegistryValue::QWord(1ull << 40)));
  ASSERT_TRUE(k.SetValue("List", multi));
  ASSERT_TRUE(k.SetValue("Raw", binary));

  // The name differs in case from "Text" but still finds the value, since registry names are
  // compared without regard to case.
  EXPECT_EQ(k.StringValue("text").value(), "\xe5\xbc\xa0\xe4\xb8\x89");
  auto path = k.Value("Path");
  ASSERT_TRUE(path);
  EXPECT_EQ(path->type, RegistryValue::Type::ExpandString);
  EXPECT_EQ(path->text, "%USERPROFILE%\\bin");  // left unexpanded
  EXPECT_EQ(k.IntegerValue("Count").value(), 7u);
  EXPECT_EQ(k.IntegerValue("Big").value(), 1ull << 40);
  EXPECT_THAT(k.Value("List")->strings, ElementsAre("a", "\xe4\xb8\xad"));
  EXPECT_EQ(k.Value("Raw")->bytes, binary.bytes);
  // Asking for text from a DWORD value is a type error, not a conversion.
  EXPECT_TRUE(k.StringValue("Count").error().Is(ErrRegistryType));
  EXPECT_THAT(k.ValueNames().value(),
              UnorderedElementsAre("Text", "Path", "Count", "Big", "List", "Raw"));
  // Listing subkeys is a right of its own.
  EXPECT_FALSE(k.SubKeyNames());
  // A second handle to the same key, opened with the right to list subkeys.
  auto listing = SystemRegistry().Open(RegistryRoot::CurrentUser, key.path(), RegistryView::Bits64,
                                       RegistryAccess::EnumerateSubKeys);
  ASSERT_TRUE(listing);
  // The subkey created with a wide name in TestKey is the only one listed, and its name comes back
  // through the UTF-8 conversion.
  EXPECT_THAT((*listing)->SubKeyNames().value(), ElementsAre("Sub\xc3\xa4"));

  ASSERT_TRUE(k.DeleteValue("Count"));
  EXPECT_TRUE(k.Value("Count").error().Is(ErrRegistryNotFound));
  // Deleting an already deleted value is reported as not found, like reading it.
  EXPECT_TRUE(k.DeleteValue("Count").error().Is(ErrRegistryNotFound));
}

// The registry's calls end a name or a text at a NUL: one inside would name another value or
// key, or store less than was given.
TEST(WindowsRegistryTest, NamesAndTextsHoldingANulAreRefusedAndNothingElseIsTouched) {
  TestKey key;
  auto open = SystemRegistry().Open(RegistryRoot::CurrentUser, key.path(), RegistryView::Bits64,
                                    RegistryAccess::SetValues);
  ASSERT_TRUE(open);
  RegistryKey& k = **open;
  ASSERT_TRUE(k.SetValue("A", RegistryValue::String("kept")));

  const std::string name("A\0B", 3);
  EXPECT_FALSE(k.Value(name));
  EXPECT_FALSE(k.SetValue(name, RegistryValue::String("replaced")));
  EXPECT_FALSE(k.DeleteValue(name));
  EXPECT_EQ(k.StringValue("A").value_or("(gone)"), "kept");
  // A NUL in the path is refused the same way before any key is opened.
  EXPECT_FALSE(SystemRegistry().Open(RegistryRoot::CurrentUser, key.path() + std::string("\0x", 2),
                                     RegistryView::Bits64, RegistryAccess::QueryValues));

  const auto list = [](std::vector<std::string> strings) {
    RegistryValue value;
    value.type = RegistryValue::Type::MultiString;
    value.strings = std::move(strings);
    return value;
  };
  struct Case {
    const char* name;
    RegistryValue value;
  };
  const Case cases[] = {
      {"text", RegistryValue::String(std::string("a\0b", 3))},
      {"expandable text", RegistryValue::ExpandString(std::string("%A%\0b", 5))},
      {"text in a list", list({"a", std::string("b\0c", 3)})},
      {"empty text in a list", list({"a", "", "b"})},
  };
  // Each refusal must leave "V" absent. A not-found read proves that nothing, not even a cut-short
  // text, was stored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(k.SetValue("V", c.value));
    auto stored = k.Value("V");
    EXPECT_TRUE(!stored && stored.error().Is(ErrRegistryNotFound));
  }
}

TEST(WindowsRegistryTest, MissingKeysAndReadOnlyKeysAreTold) {
  TestKey key;
  auto absent = SystemRegistry().Open(RegistryRoot::CurrentUser, key.path() + "\\Absent",
                                      RegistryView::Bits64, RegistryAccess::QueryValues);
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().Is(ErrRegistryNotFound));
  auto readOnly = SystemRegistry().Open(RegistryRoot::CurrentUser, key.path(), RegistryView::Bits64,
                                        RegistryAccess::QueryValues);
  ASSERT_TRUE(readOnly);
  // This handle was opened with query rights only, so the write fails with an access error rather
  // than not found.
  auto denied = (*readOnly)->SetValue("x", RegistryValue::DWord(1));
  ASSERT_FALSE(denied);
  EXPECT_FALSE(denied.error().Is(ErrRegistryNotFound));
  // The machine's own keys are there in both views.
  for (RegistryView view : {RegistryView::Bits64, RegistryView::Bits32}) {
    auto machine = SystemRegistry().Open(RegistryRoot::LocalMachine,
                                         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", view,
                                         RegistryAccess::EnumerateSubKeys);
    ASSERT_TRUE(machine);
    EXPECT_FALSE((*machine)->SubKeyNames()->empty());
  }
}

}  // namespace
}  // namespace quorvex::platform
