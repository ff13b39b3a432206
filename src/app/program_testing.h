// The built program as the tests start it: a copy in a folder of the test's own (where an update
// would put its work folder beside it), run to its end with the data directory in that folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/path.h"
#include "platform/desktop.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "testsupport/temp_dir.h"

namespace quorvex::app::testing {

class Program {
 public:
  // The copy goes into the folder of that name (UTF-8) in the test's folder.
  explicit Program(std::string_view folder = "app") : exe(Named(dir, folder)) {
    const std::string name =
        "quorvex-toolkit" + platform::SystemProgramConvention().suffixes.front();
    const auto self = platform::ExecutablePath();
    EXPECT_TRUE(self) << self.error().Text();
    std::filesystem::create_directories(exe.parent_path());
    std::filesystem::copy_file(self.value_or("").parent_path() / core::PathFromUtf8(name), exe);
  }

  // Runs the copy with `args` until it ends or `ctx` does (which ends it).
  platform::ProcessExit Run(const std::vector<std::string>& args,
                            const core::Context& ctx = core::Context::Background()) const {
    platform::ProcessSpec spec{.program = exe, .args = args};
    for (const auto& [name, value] : platform::SystemEnvironment().All()) {
      if (name != "QUORVEX_TOOLKIT_DATA") spec.env.push_back(name + "=" + value);
    }
    spec.env.push_back("QUORVEX_TOOLKIT_DATA=" + core::Utf8(dir / "data"));
    auto exit = platform::SystemProcesses().Run(ctx, spec);
    EXPECT_TRUE(exit) << exit.error().Text();
    return exit.value_or(platform::ProcessExit{.code = -1});
  }

  testsupport::TempDir dir;
  const std::filesystem::path exe;

 private:
  static std::filesystem::path Named(const testsupport::TempDir& dir, std::string_view folder) {
    return dir / folder /
           core::PathFromUtf8("quorvex-toolkit" +
                              platform::SystemProgramConvention().suffixes.front());
  }
};

}  // namespace quorvex::app::testing
