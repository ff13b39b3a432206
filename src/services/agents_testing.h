// What the Agents service's tests over the machine's own tools share beside the bed
// (connect_testing.h): where a tool is found on this test process's search path, and a package
// of the test's own making installed with the real npm.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/path.h"
#include "platform/host.h"
#include "proc/proc.h"
#include "testsupport/temp_dir.h"

namespace quorvex::services::testing {

// The folder of a program on the test process's own PATH; empty when it is not there.
inline std::filesystem::path ToolFolder(std::string_view name) {
  namespace fs = std::filesystem;
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "";
  const char separator = platform::SystemProgramConvention().listSeparator;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(separator, start), list.size());
    const fs::path dir = core::PathFromUtf8(list.substr(start, end - start));
    start = end + 1;
    std::error_code ec;
    const fs::file_status found = fs::status(dir / core::PathFromUtf8(name), ec);
    constexpr fs::perms kRun =
        fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    if (dir.is_absolute() && fs::is_regular_file(found) &&
        (found.permissions() & kRun) != fs::perms::none) {
      return dir;
    }
  }
  return {};
}

// Installs a package of our own making globally into `prefix` with the real npm run by `tools`,
// from a tarball packed here (nothing is fetched): `bin` is its command, a Node.js script that
// prints "<bin> <version>" for "--version".
inline void InstallLocalPackage(proc::Tools& tools, const std::filesystem::path& npm,
                                const std::filesystem::path& work,
                                const std::filesystem::path& prefix, const std::string& name,
                                const std::string& version, const std::string& bin) {
  const auto source = work / core::PathFromUtf8("package-" + bin);
  testsupport::WriteFileOrDie(source / "package.json", "{\"name\":\"" + name + "\",\"version\":\"" +
                                                           version + "\",\"bin\":{\"" + bin +
                                                           "\":\"cli.js\"}}");
  testsupport::WriteFileOrDie(source / "cli.js",
                              "#!/usr/bin/env node\nconsole.log('" + bin + " " + version + "')\n");
  auto run = [&](std::vector<std::string> args) {
    proc::Cmd cmd = tools.Command(core::Context::Background(), npm.string(), args);
    cmd.dir = work;
    return cmd.RunCombined();
  };
  const proc::Outcome packed = run({"pack", "--pack-destination", work.string(), source.string()});
  ASSERT_TRUE(packed.status) << packed.out;
  std::string tarball;
  for (const auto& entry : std::filesystem::directory_iterator(work)) {
    if (entry.path().extension() == ".tgz") tarball = entry.path().string();
  }
  const proc::Outcome installed = run({"install", "-g", "--prefix", prefix.string(), "--offline",
                                       "--no-audit", "--no-fund", tarball});
  ASSERT_TRUE(installed.status) << installed.out;
  std::filesystem::remove(core::PathFromUtf8(tarball));
}

}  // namespace quorvex::services::testing
