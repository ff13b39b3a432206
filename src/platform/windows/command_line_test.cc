/*
 * Sends arguments through NativeCommandLine and back through the system's CommandLineToArgvW
 * parser, and checks that plain arguments are written without quotes.
 */
#include "platform/windows/command_line.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <vector>

namespace quorvex::platform::windows {
namespace {

// The arguments as the system's own parser reads the line back.
std::vector<std::wstring> Parse(const std::wstring& line) {
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &count);
  // A null result from the parser gives an empty vector instead of reading count entries from
  // nothing.
  std::vector<std::wstring> out(argv, argv + (argv ? count : 0));
  ::LocalFree(argv);
  return out;
}

TEST(CommandLineTest, TheSystemsParserReadsEveryArgumentBackAsItWas) {
  struct Case {
    const char* name;
    std::wstring arg;
  };
  const Case cases[] = {
      {"plain", L"--quorvex-update-helper"},
      {"empty", L""},
      {"spaces", L"C:\\Program Files\\Quorvex\\quorvex.exe"},
      {"tab and line feed", L"a\tb\nc"},
      {"quote", L"say \"hi\""},
      {"lone quote", L"\""},
      {"backslashes before a quote", L"a\\\\\"b"},
      {"trailing backslash in quotes", L"C:\\some folder\\"},
      {"trailing backslashes bare", L"C:\\folder\\\\"},
      {"share path", L"\\\\server\\share"},
      {"not ASCII", L"C:\\Users\\张三\\工具箱 1.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring program = L"C:\\Program Files\\Quorvex\\quorvex.exe";
    // "after" follows every case, so a trailing backslash that escaped the closing quote would
    // merge the two arguments and the comparison would fail.
    const std::vector<std::wstring> args{c.arg, L"after"};
    EXPECT_EQ(Parse(NativeCommandLine(program, args)),
              (std::vector<std::wstring>{program, c.arg, L"after"}));
  }
}

TEST(CommandLineTest, PlainArgumentsStayUnquoted) {
  const std::vector<std::wstring> args{L"--quorvex-update-ready", L"C:\\work\\.quorvex-update-x"};
  // The exact text is checked, proving that no quotes are added around arguments without spaces or
  // quotes.
  EXPECT_EQ(NativeCommandLine(L"C:\\q.exe", args),
            L"\"C:\\q.exe\" --quorvex-update-ready C:\\work\\.quorvex-update-x");
}

}  // namespace
}  // namespace quorvex::platform::windows
