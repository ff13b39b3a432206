// The built program's paths that open no window: the update helper's, on every system.
#include <gtest/gtest.h>

#include "app/program_testing.h"
#include "core/strings.h"
#include "update/handover.h"

namespace quorvex::app {
namespace {

TEST(ProgramTest, TheUpdateHelperRefusesWhatIsNotItsWorkAndEndsWithStatus1) {
  testing::Program program;
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string_view message;
  };
  const std::vector<Case> cases = {
      {"no target and version", {std::string(update::kHelperFlag)}, update::kBadHelperArgs},
      {"not a version",
       {std::string(update::kHelperFlag), core::Utf8(program.exe), "latest"},
       update::kBadHelperArgs},
      // The helper runs from inside a work folder of its target, never from the program's own.
      {"not run from a work folder",
       {std::string(update::kHelperFlag), core::Utf8(program.exe), "0.1.11"},
       update::kBadHelperWork},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::ProcessExit exit = program.Run(c.args);
    EXPECT_EQ(exit.code, 1);
    // One line: the local time, then the message.
    EXPECT_TRUE(core::TrimSpace(exit.err).ends_with(" " + std::string(c.message))) << exit.err;
    EXPECT_TRUE(std::filesystem::exists(program.exe)) << "the target is left as it was";
  }
}

}  // namespace
}  // namespace quorvex::app
