#include "platform/arguments.h"

#include <gtest/gtest.h>

#include "platform/windows/arguments_test_child.h"
#include "platform/windows/test_child.h"

namespace quorvex::platform {
namespace {

// Starts the child with a raw command line made of the quoted program path followed by the sent
// text. The child exits with 0 only if it read back exactly the expected arguments.
TEST(WindowsArgumentsTest, ArgumentsArriveInUtf8WhateverTheCodePage) {
  const std::wstring program = windows::ChildProgram(L"platform_arguments_test_child");
  windows::TestChild child(
      program, windows::RawCommandLine{L"\"" + program + L"\"" + windows::kSentCommandLine});
  ASSERT_TRUE(child.started()) << "error " << child.error();
  EXPECT_EQ(child.Wait(), 0u);
}

}  // namespace
}  // namespace quorvex::platform
