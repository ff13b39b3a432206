// The real Codex command-line client, installed, upgraded and uninstalled through the Agents
// service as the page calls it. npm installs from a registry stub on 127.0.0.1 that serves the
// two pinned releases the setup script packed (its scoped-registry setting takes the "@openai"
// packages away from the registries the steps name, so nothing is fetched from the network).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "core/path.h"
#include "json/decode.h"
#include "json/encode.h"
#include "services/agents_testing.h"
#include "services/connect_testing.h"
#include "services/lifecycle.h"
#include "testsupport/eventually.h"
#include "testsupport/fake_relay.h"
#include "testsupport/setup.h"

namespace quorvex::services {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ConnectBed;

// The pinned client, and an older release the test upgrades from.
constexpr std::string_view kNewer = "0.177.3";
constexpr std::string_view kOlder = "0.172.0";
const fs::path kCache = core::PathFromUtf8(std::getenv("HOME") ? std::getenv("HOME") : "") /
                        ".cache/quorvex-toolkit/clients/codex";
const fs::path kNodeFolder = testing::ToolFolder("node");

// The kinds of the "install" events, as "<step> <kind>", lines left out.
std::vector<std::string> Steps(const std::vector<std::string>& events) {
  std::vector<std::string> steps;
  for (const std::string& data : events) {
    auto v = json::Decode(data);
    if (!v) return {"undecodable " + data};
    const std::string kind = *v->Find("kind")->Get<std::string>();
    if (kind != "line") steps.push_back(std::to_string(*v->Find("step")->Integer()) + " " + kind);
  }
  return steps;
}

std::string TarballName(std::string_view version) {
  return "openai-codex-" + std::string(version) + ".tgz";
}

// A registry of one scoped package in two releases: each one's command and the binary of this
// platform as the setup packed them, and the other platforms' binaries described only (npm
// skips them). "latest" is the release the test says.
class Registry {
 public:
  Registry() {
    for (std::string_view v : {kOlder, kNewer}) {
      for (const std::string& version : {std::string(v), std::string(v) + "-linux-x64"}) {
        Serve(version);
        manifests_[version] = Manifest(version);
      }
    }
    for (const char* path : {"/@openai%2fcodex", "/@openai%2Fcodex", "/@openai/codex"}) {
      relay.Handle("GET", path, [this](const testsupport::FakeRelay::Request&) {
        return testsupport::FakeRelay::Reply{.body = Packument()};
      });
    }
  }
  void SetLatest(std::string_view version) {
    std::lock_guard lock(mu_);
    latest_ = version;
  }
  // Holds the download of that release's binary back until the test ends, or serves it again.
  void Stall(std::string_view version, bool stalled) {
    const std::string binary = std::string(version) + "-linux-x64";
    if (!stalled) return Serve(binary);
    relay.Handle("GET", TarballPath(binary), [](const testsupport::FakeRelay::Request&) {
      return testsupport::FakeRelay::Reply{.delay = 600s};
    });
  }
  bool Asked(const std::string& path) const {
    for (const auto& r : relay.Requests()) {
      if (r.path == path) return true;
    }
    return false;
  }
  static std::string TarballPath(std::string_view version) {
    return "/tarballs/" + TarballName(version);
  }

  testsupport::FakeRelay relay;

 private:
  void Serve(const std::string& version) {
    relay.Handle("GET", TarballPath(version), [version](const testsupport::FakeRelay::Request&) {
      return testsupport::FakeRelay::Reply{
          .body = testsupport::ReadFileOrDie(kCache / "tarballs" /
                                             core::PathFromUtf8(TarballName(version))),
          .contentType = "application/octet-stream"};
    });
  }
  // The release's own package.json, read from its tarball, with where to download it.
  json::Value Manifest(const std::string& version) const {
    const proc::Outcome read =
        proc::Command(
            core::Context::Background(), "/bin/tar",
            {"-xzOf", (kCache / "tarballs" / core::PathFromUtf8(TarballName(version))).string(),
             "package/package.json"})
            .Run();
    auto v = json::Decode(read.out);
    if (!v || !v->AsObject()) return json::Object{};
    json::Object manifest = *v->AsObject();
    manifest["dist"] = json::Object{{"tarball", relay.Origin() + TarballPath(version)}};
    return manifest;
  }
  std::string Packument() const {
    json::Object versions(manifests_.begin(), manifests_.end());
    const std::pair<const char*, const char*> others[] = {{"linux", "arm64"},
                                                          {"darwin", "x64"},
                                                          {"darwin", "arm64"},
                                                          {"win32", "x64"},
                                                          {"win32", "arm64"}};
    for (std::string_view release : {kOlder, kNewer}) {
      for (const auto& [os, cpu] : others) {
        const std::string version = std::string(release) + "-" + os + "-" + cpu;
        versions[version] = json::Object{
            {"name", "@openai/codex"},
            {"version", version},
            {"os", json::Array{os}},
            {"cpu", json::Array{cpu}},
            {"dist", json::Object{{"tarball", relay.Origin() + "/tarballs/none.tgz"}}}};
      }
    }
    std::lock_guard lock(mu_);
    json::Object packument{{"name", "@openai/codex"},
                           {"dist-tags", json::Object{{"latest", latest_}}},
                           {"versions", std::move(versions)}};
    return *json::Encode(json::Value(std::move(packument)));
  }

  std::map<std::string, json::Value> manifests_;
  mutable std::mutex mu_;
  std::string latest_ = std::string(kOlder);
};

class CodexInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kNodeFolder.empty() ||
        !fs::exists(kCache / "tarballs" / core::PathFromUtf8(TarballName(kOlder)))) {
      return testsupport::MissingFromSetup("npm or the packed Codex client");
    }
    // Only node and npm are tools here: the vendor's installer (bash) is not found.
    fs::create_directories(bed.dir / "node");
    fs::create_symlink(kNodeFolder / "node", bed.dir / "node/node");
    fs::create_symlink(kNodeFolder / "npm", bed.dir / "node/npm");
    bed.SetPath({Prefix() / "bin", bed.dir / "node"});
    bed.env.Set("npm_config_prefix", Prefix().string());
    bed.env.Set("npm_config_@openai:registry", registry.relay.Origin() + "/");
    bed.env.Set("npm_config_audit", "false");
    bed.env.Set("npm_config_fund", "false");
  }
  fs::path Prefix() const { return bed.dir / "prefix"; }
  agents::Detection Detect() const {
    return (*bed.agents->Find("codex"))->Detect(core::Context::Background());
  }
  std::string Install() { return bed.Text("Install", R"(["codex",false,""])"); }
  std::size_t StepCount() {
    auto plan = json::Decode(bed.Text("InstallPlan", R"(["codex",""])"));
    return plan && plan->Find("steps") ? plan->Find("steps")->AsArray()->size() : 0;
  }

  Registry registry;
  ConnectBed bed;
};

TEST_F(CodexInstallTest, InstallsUpgradesAndUninstallsTheRealClient) {
  // A cancelled install first: npm is stopped while the binary downloads.
  registry.Stall(kOlder, true);
  auto cancelled = std::async(std::launch::async, [&] { return Install(); });
  const std::string binary = Registry::TarballPath(std::string(kOlder) + "-linux-x64");
  ASSERT_TRUE(testsupport::Eventually([&] { return registry.Asked(binary); }));
  bed.agents->CancelInstall();
  EXPECT_EQ(cancelled.get(), "error: canceled");
  EXPECT_TRUE(bed.agents->Lifecycle().TryLock(Operation::kInstall)) << "the lock is free";
  EXPECT_FALSE(Detect().Installed) << "nothing half-installed is found";
  EXPECT_FALSE(fs::exists(fs::symlink_status(Prefix() / "bin/codex")));
  registry.Stall(kOlder, false);

  // The install: the vendor's installer fails (no bash here), npm's first registry succeeds.
  EXPECT_EQ(StepCount(), 3u);
  const std::size_t before = bed.Events("install").size();
  EXPECT_EQ(Install(), "\"" + std::string(kOlder) + "\"");
  std::vector<std::string> events = bed.Events("install");
  events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(before));
  EXPECT_EQ(Steps(events), (std::vector<std::string>{"0 start", "0 fail", "1 start", "1 done"}));
  agents::Detection found = Detect();
  EXPECT_TRUE(found.Installed);
  EXPECT_EQ(found.Version, kOlder);
  EXPECT_EQ(found.Method, "npm");
  EXPECT_EQ(found.Path, (Prefix() / "bin/codex").string());

  // The upgrade to the newer release: an npm installation is upgraded through npm alone.
  registry.SetLatest(kNewer);
  EXPECT_EQ(StepCount(), 2u);
  const std::size_t installed = bed.Events("install").size();
  EXPECT_EQ(Install(), "\"" + std::string(kNewer) + "\"");
  events = bed.Events("install");
  events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(installed));
  EXPECT_EQ(Steps(events), (std::vector<std::string>{"0 start", "0 done"}));
  EXPECT_EQ(Detect().Version, kNewer);

  // The uninstall, its configuration backed up first and deleted.
  const std::string config = "model = \"gpt-5\"\r\n# mine\n\xe4\xb8\xad\n";
  testsupport::WriteFileOrDie(bed.dir / "home/.codex/config.toml", config);
  auto preview = json::Decode(bed.Text("PreviewUninstall", R"(["codex"])"));
  ASSERT_TRUE(preview && preview->Find("id")) << bed.Text("PreviewUninstall", R"(["codex"])");
  ASSERT_NE(preview->Find("config"), nullptr);
  const std::string id = *preview->Find("id")->Get<std::string>();
  EXPECT_EQ(bed.Text("Uninstall", "[\"codex\",\"" + id + "\",false,true]"),
            R"({"configStatus":"deleted"})");
  EXPECT_FALSE(Detect().Installed);
  EXPECT_FALSE(fs::exists(Prefix() / "lib/node_modules/@openai/codex"));
  EXPECT_FALSE(fs::exists(bed.dir / "home/.codex/config.toml"));

  auto entries = bed.backups->List("codex");
  ASSERT_TRUE(entries && entries->size() == 1u);
  auto saved = bed.backups->Load("codex", (*entries)[0].ID);
  ASSERT_TRUE(saved) << saved.error().Text();
  ASSERT_EQ(saved->Files.size(), 1u);
  testsupport::WriteFileOrDie(core::PathFromUtf8(saved->Files[0].Path), saved->Files[0].Data);
  EXPECT_EQ(testsupport::ReadFileOrDie(bed.dir / "home/.codex/config.toml"), config);
}

}  // namespace
}  // namespace quorvex::services
