// The child of the "first edit in a fresh process" benchmarks: edits the file it is given once,
// as a program that has just started would, then several times more, and prints the seconds of
// the first edit and the median of the later ones, the page faults of the first and of the
// last, and how far the first and the last edit raised the process's peak memory (KiB). The format
// "floor" makes the floor's passes instead, "floor+folder" the same with the folder flushed after
// each as the editors' atomic write does; "nosync" leaves every flush to the disk out, the edits'
// and the floor's alike.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/floor_pass.h"
#include "bench/proc_status.h"
#include "edit/json.h"
#include "edit/toml.h"
#include "edit/yaml.h"
#include "steady/steady.h"

namespace {

using namespace quorvex;
using bench::ResetPeak;
using bench::StatusKiB;

core::Status EditOnce(std::string_view format, const std::filesystem::path& path, int round,
                      bool durable) {
  const std::string value = "https://relay.example/v" + std::to_string(round);
  if (format == "floor" || format == "floor+folder") {
    const bool flushFolder = durable && format == "floor+folder";
    if (bench::FloorPass(path, durable) && (!flushFolder || bench::FlushFolder(path))) {
      return core::Ok();
    }
    return std::unexpected(core::Error{"the floor pass failed"});
  }
  if (format == "json") return edit::SetJSON(path, {{"env.ANTHROPIC_BASE_URL", value}});
  if (format == "toml") {
    return edit::SetTOMLKey(path, "model_providers.quorvex", "experimental_bearer_token", value);
  }
  return edit::SetYAML(path, {{"model.default", value}});
}

rusage Usage() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: %s json|toml|yaml|floor|floor+folder FILE [LATER [nosync]]\n",
                 argv[0]);
    return 2;
  }
  const std::string_view format = argv[1];
  const std::filesystem::path path = argv[2];
  const int laterEdits = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  const bool durable = argc <= 4 || std::string_view(argv[4]) != "nosync";
  std::optional<steady::ScratchFolder> scratch;
  if (!durable) scratch.emplace(std::filesystem::absolute(path).parent_path());
  const long peakBefore = Usage().ru_maxrss;
  std::vector<double> seconds;
  // Minor page faults: on a virtual machine the first touch of memory is what a fresh process
  // pays most for.
  std::vector<long> faults;
  long firstPeak = 0, lastPeak = 0;
  for (int round = 0; round <= laterEdits; ++round) {
    // The last edit's peak is measured from what the earlier ones left resident, the code
    // among it: that of the first counts everything the process touched for it.
    const bool last = round == laterEdits;
    if (last) ResetPeak();
    const long resident = StatusKiB("VmRSS");
    const long faultsBefore = Usage().ru_minflt;
    const auto start = std::chrono::steady_clock::now();
    auto done = EditOnce(format, path, round, durable);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    faults.push_back(Usage().ru_minflt - faultsBefore);
    if (round == 0) firstPeak = Usage().ru_maxrss - peakBefore;
    if (last) lastPeak = StatusKiB("VmHWM") - resident;
    if (!done) {
      std::fprintf(stderr, "%s\n", done.error().Text().c_str());
      return 1;
    }
  }
  std::vector<double> later(seconds.begin() + 1, seconds.end());
  std::nth_element(later.begin(), later.begin() + later.size() / 2, later.end());
  std::printf("%.9f %.9f %ld %ld %ld %ld\n", seconds[0], later[later.size() / 2], faults[0],
              faults.back(), firstPeak, lastPeak);
  return 0;
}
