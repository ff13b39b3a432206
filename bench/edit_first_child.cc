// The child of the "first edit in a fresh process" benchmarks: edits the file it is given once,
// as a program that has just started would, then several times more, and prints the seconds of
// the first edit and the median of the later ones, then the page faults of the first and of
// the last.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "edit/json.h"
#include "edit/toml.h"
#include "edit/yaml.h"

namespace {

using namespace quorvex;

core::Status EditOnce(std::string_view format, const std::filesystem::path& path, int round) {
  const std::string value = "https://relay.example/v" + std::to_string(round);
  if (format == "json") return edit::SetJSON(path, {{"env.ANTHROPIC_BASE_URL", value}});
  if (format == "toml") {
    return edit::SetTOMLKey(path, "model_providers.quorvex", "experimental_bearer_token", value);
  }
  return edit::SetYAML(path, {{"model.default", value}});
}

// Minor page faults so far: on a virtual machine the first touch of memory is what a fresh
// process pays most for.
long PageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s json|toml|yaml FILE\n", argv[0]);
    return 2;
  }
  const std::string_view format = argv[1];
  const std::filesystem::path path = argv[2];
  constexpr int kLater = 7;
  std::vector<double> seconds;
  std::vector<long> faults;
  for (int round = 0; round <= kLater; ++round) {
    const long faultsBefore = PageFaults();
    const auto start = std::chrono::steady_clock::now();
    auto done = EditOnce(format, path, round);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    faults.push_back(PageFaults() - faultsBefore);
    if (!done) {
      std::fprintf(stderr, "%s\n", done.error().Text().c_str());
      return 1;
    }
  }
  std::vector<double> later(seconds.begin() + 1, seconds.end());
  std::nth_element(later.begin(), later.begin() + kLater / 2, later.end());
  std::printf("%.9f %.9f %ld %ld\n", seconds[0], later[kLater / 2], faults[0], faults.back());
  return 0;
}
