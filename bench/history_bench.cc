// Codex history: previewing a large home (5,000 threads, 2,000 session files of 64 KiB, half of
// them compressed) should take under 300 ms; rewriting a 32 MiB compressed session file should
// take at most twice what the zstd command needs to decompress and recompress it at the same
// level ("x_zstd", the two timed in turn); applying a run of 200 threads of 64 KiB, backup
// included, under 500 ms.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <random>

#include "bench/yardstick.h"
#include "history/apply.h"
#include "history/fixture_test.h"
#include "platform/fake/credentials.h"
#include "proc/proc.h"
#include "secret/secret.h"

namespace {

namespace fs = std::filesystem;
namespace history = quorvex::history;
namespace testing = quorvex::history::testing;
using quorvex::core::Context;

constexpr std::size_t kFileSize = 64 << 10;

// A home with `files` session files of 64 KiB, every other one compressed, each with its row,
// and `rows` - `files` more rows of paginated threads without files.
void Populate(testing::CodexHome& codex, int files, int rows) {
  auto& db = codex.CreateState();
  db.Exec("BEGIN");
  for (int n = 1; n <= rows; ++n) {
    const std::string id = testing::ThreadID(n);
    if (n > files) {
      db.AddRow(id, "openai", "", "paginated", codex.OldSeconds());
      continue;
    }
    const quorvex::history::Rollout r =
        codex.AddSession(id, "openai",
                         {.compressed = n % 2 == 0,
                          .folder = fmt::format("sessions/2025/{:02d}", n % 12 + 1),
                          .body = kFileSize});
    db.AddRow(id, "openai", r.Path, "", codex.OldSeconds());
  }
  db.Exec("COMMIT");
}

void BM_Prepare(benchmark::State& state) {
  testing::CodexHome codex;
  Populate(codex, 2000, 5000);
  for (auto _ : state) {
    auto preview =
        history::Prepare(Context::Background(), codex.home(), testing::kRelay, false, codex.sys());
    if (!preview || preview->Count != 200 || preview->Remaining != 4800) {
      state.SkipWithError(preview ? "unexpected counts" : preview.error().Text().c_str());
      break;
    }
  }
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond)->UseRealTime();

// Nearly 64 MiB of session lines (the most a session file may hold) whose random hexadecimal
// payload compresses to about 32 MiB.
std::string LargeSession(std::string_view id) {
  std::mt19937_64 random(7);
  std::string content = testing::HeaderLine(id, "openai") + "\n";
  std::string payload(960, '0');
  while (content.size() < (127u << 19)) {
    for (char& c : payload) c = "0123456789abcdef"[random() & 15];
    content += R"({"type":"response_item","payload":{"data":")" + payload + "\"}}\n";
  }
  return content;
}

class LargeFile {
 public:
  LargeFile() {
    const std::string id = testing::ThreadID(1);
    rollout = codex.AddFile(codex.home() / "sessions" / testing::RolloutFile(id, true),
                            testing::Zstd(LargeSession(id), 3));
  }
  testing::CodexHome codex;
  history::Rollout rollout;
};

LargeFile& Large() {
  static auto* file = new LargeFile();
  return *file;
}

// Against its yardstick in the same run: the zstd command decompressing the same file and
// compressing it again at the same level, on one thread.
void BM_RewriteCompressed(benchmark::State& state) {
  LargeFile& f = Large();
  const fs::path plain = f.codex.dir / "plain.jsonl";
  const fs::path packed = f.codex.dir / "again.jsonl.zst";
  const Context ctx = Context::Background();
  quorvex::bench::TimeAgainst(
      state, "zstd",
      [&]() -> std::string {
        auto rewritten = f.rollout.Rewrite(testing::ThreadID(1), "openai", "quorvex");
        if (!rewritten) return rewritten.error().Text();
        benchmark::DoNotOptimize(rewritten->next.data());
        return "";
      },
      [&]() -> std::string {
        auto decoded =
            quorvex::proc::Command(ctx, "zstd", {"-q", "-f", "-d", f.rollout.Path, "-o", plain})
                .Run();
        auto encoded =
            quorvex::proc::Command(ctx, "zstd", {"-q", "-f", "-3", "-T1", plain, "-o", packed})
                .Run();
        return decoded.status && encoded.status ? "" : "the zstd command failed";
      });
  state.counters["compressed_MiB"] = static_cast<double>(f.rollout.Size) / (1 << 20);
}
BENCHMARK(BM_RewriteCompressed)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Apply200(benchmark::State& state) {
  testing::CodexHome codex;
  Populate(codex, 200, 200);
  quorvex::platform::fake::FakeCredentials credentials;
  quorvex::secret::BackupKeyStore keys(credentials);
  quorvex::backup::Store store(codex.dir / "data" / "backups", keys);
  bool restore = false;
  for (auto _ : state) {
    state.PauseTiming();
    auto preview = history::Prepare(Context::Background(), codex.home(), testing::kRelay, restore,
                                    codex.sys());
    state.ResumeTiming();
    if (!preview || preview->Count != 200) {
      state.SkipWithError(preview ? "unexpected counts" : preview.error().Text().c_str());
      break;
    }
    auto applied = preview->Apply(Context::Background(), codex.home(), store, codex.sys());
    if (!applied) {
      state.SkipWithError(applied.error().Text().c_str());
      break;
    }
    restore = !restore;
  }
}
BENCHMARK(BM_Apply200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
