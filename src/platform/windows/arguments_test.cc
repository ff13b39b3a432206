#include "platform/arguments.h"

#include <gtest/gtest.h>

#include "platform/windows/test_child.h"

namespace quorvex::platform {
namespace {

constexpr wchar_t kChildVariable[] = L"QUORVEX_TEST_ARGUMENTS_CHILD";

// A path of a user folder in Chinese, an empty argument and a quote, as the command line below
// writes them.
const std::vector<std::string> kSent = {"C:\\Users\\张三\\Quorvex 工具箱.exe", "", "a\"b"};

TEST(ArgumentsChild, ReadsItsCommandLine) {
  if (::GetEnvironmentVariableW(kChildVariable, nullptr, 0) == 0) {
    GTEST_SKIP() << "runs only as the child of an arguments test";
  }
  const std::vector<std::string> args = ProgramArguments(0, nullptr);
  ASSERT_GE(args.size(), kSent.size());
  EXPECT_EQ(std::vector<std::string>(args.end() - kSent.size(), args.end()), kSent);
}

TEST(WindowsArgumentsTest, ArgumentsArriveInUtf8WhateverTheCodePage) {
  windows::TestChild child(L"ArgumentsChild.ReadsItsCommandLine", kChildVariable, L"1", L"",
                           L" \"C:\\Users\\张三\\Quorvex 工具箱.exe\" \"\" a\\\"b");
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 0u);
}

}  // namespace
}  // namespace quorvex::platform
