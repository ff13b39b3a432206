// Every input a fuzzer found stays a test: each file of corpus/<target>/ goes through its
// target again, under the compiler of this build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/path.h"
#include "fuzz/target.h"

namespace quorvex::fuzz {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(FuzzRegression, EveryFindingKeepsThePromise) {
  const fs::path root = QUORVEX_FUZZ_CORPUS;
  for (const auto& folder : fs::directory_iterator(root)) {
    if (!folder.is_directory()) continue;
    const std::string name = core::Utf8(folder.path().filename());
    auto target = Targets().find(name);
    ASSERT_NE(target, Targets().end()) << "a corpus without its target: " << name;
    for (const auto& file : fs::directory_iterator(folder.path())) {
      SCOPED_TRACE(name + "/" + core::Utf8(file.path().filename()));
      EXPECT_EQ(target->second(ReadAll(file.path())), std::nullopt);
    }
  }
}

TEST(FuzzRegression, EveryTargetRunsOnTrivialInput) {
  for (const auto& [name, target] : Targets()) {
    SCOPED_TRACE(name);
    for (std::string_view input : {std::string_view(), std::string_view("\0\n", 2)}) {
      EXPECT_EQ(target(input), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace quorvex::fuzz
