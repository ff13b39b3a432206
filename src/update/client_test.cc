/*
 * Tests the update client against a DownloadArea fixture that serves files, records each requested
 * path and publishes manifests, checksum lists and signatures. CheckTest builds a linux/amd64
 * client at version 0.1.10 that uses the area's base and public key, and CheckText reduces each
 * result to error text, "none" or "release <version>" so table cases compare plainly. The tests
 * cover version grammar, asset names and Enabled, manifest strictness, size limits, status and
 * connection errors, signatures, checksum-list grammar, platform entries and downloads.
 */
#include "update/client.h"

#include <gtest/gtest.h>

#include "core/path.h"
#include "core/strings.h"
#include "crypto/sha256.h"
#include "platform/fake/fs.h"
#include "update/testing/download_area.h"
#include "update/version.h"

namespace quorvex::update {
namespace {

using testing::DownloadArea;

constexpr std::string_view kAsset = "quorvex-toolkit-linux-amd64";

class CheckTest : public ::testing::Test {
 protected:
  // The default 0.1.10 lets a release published as 0.1.11 count as newer.
  Client MakeClient(std::string version = "0.1.10") const {
    return Client{.Base = area.Base(),
                  .Key = area.PublicKey(),
                  .Version = std::move(version),
                  .OS = "linux",
                  .Arch = "amd64"};
  }
  core::Result<std::optional<Release>> Check(const Client& c) {
    return c.Check(core::Context::Background());
  }
  std::string CheckText(const Client& c) {
    auto r = Check(c);
    if (!r) return r.error().Text();
    return *r ? "release " + (*r)->version : "none";
  }

  DownloadArea area;
  const std::string asset = std::string(kAsset);
  const std::string program = "new program bytes";
};

TEST(VersionTest, GrammarAndOrder) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Valid versions have three decimal parts without leading zeros, prefixes, suffixes or spaces,
  // and each part is below 1,000,000,000: "999999999.0.1" passes and "1000000000.0.0" fails.
  const Case cases[] = {
      {"0.0.0", true},    {"1.2.3", true},           {"999999999.0.1", true}, {"1.02.3", false},
      {"1.2", false},     {"1.2.3.4", false},        {"1.2.3-beta", false},   {"v1.2.3", false},
      {"1.2.3+b", false}, {"1000000000.0.0", false}, {" 1.2.3", false},       {"1..3", false},
      {"", false},        {"1.2.x", false},          {"-1.2.3", false},       {"1.2.3 ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detail::versionParts(c.text).has_value(), c.valid);
  }
  EXPECT_GT(detail::compareVersion("10.0.0", "9.9.9"), 0);
  // "0.1.9" is textually greater than "0.1.10" but numerically smaller, which shows that parts are
  // compared as numbers.
  EXPECT_LT(detail::compareVersion("0.1.9", "0.1.10"), 0);
  EXPECT_EQ(detail::compareVersion("0.1.10", "0.1.10"), 0);
  EXPECT_EQ(detail::compareVersion("1.0.0", "0.9.9"), 1);
}

TEST(AssetTest, NamesAndEnabled) {
  EXPECT_EQ(AssetName("windows", "amd64"), "quorvex-toolkit-windows-amd64.exe");
  EXPECT_EQ(AssetName("windows", "arm64"), "quorvex-toolkit-windows-arm64.exe");
  EXPECT_EQ(AssetName("linux", "amd64"), "quorvex-toolkit-linux-amd64");
  EXPECT_EQ(AssetName("linux", "386"), std::nullopt);
  EXPECT_EQ(AssetName("darwin", "arm64"), std::nullopt);

  const std::string key = std::string(43, 'A') + "=";  // 32 zero bytes
  struct Case {
    const char* name;
    Client client;
    bool enabled;
  };
  // "short key" has 44 characters with two padding signs, so it decodes to 31 bytes; "unpadded
  // key" shows that 43 characters without padding are refused.
  const Case cases[] = {
      {"complete", {"x/", key, "0.1.10", "linux", "amd64"}, true},
      {"placeholder key", {"x/", "", "0.1.10", "linux", "amd64"}, false},
      {"short key", {"x/", std::string(40, 'A') + "AA==", "0.1.10", "linux", "amd64"}, false},
      {"unpadded key", {"x/", std::string(43, 'A'), "0.1.10", "linux", "amd64"}, false},
      {"bad version", {"x/", key, "0.1.10-dev", "linux", "amd64"}, false},
      {"no asset", {"x/", key, "0.1.10", "linux", "mips"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.client.Enabled(), c.enabled);
  }
}

TEST_F(CheckTest, NewerReleaseIsVerifiedAndReturned) {
  area.Publish("0.1.11", {{asset, program}, {"quorvex-toolkit-windows-amd64.exe", "other"}});
  auto found = Check(MakeClient());
  ASSERT_TRUE(found) << found.error().Text();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "0.1.11");
  EXPECT_EQ((*found)->notes, "修复若干问题");
  EXPECT_EQ((*found)->size, static_cast<std::int64_t>(program.size()));
  EXPECT_EQ((*found)->name, asset);
  EXPECT_EQ((*found)->hash, crypto::Sha256(program));
  // Check fetches exactly these three files and never the asset; downloading is left to
  // detail::download.
  EXPECT_EQ(area.Requested(), (std::vector<std::string>{"latest.json", "0.1.11/SHA256SUMS",
                                                        "0.1.11/SHA256SUMS.sig"}));
}

TEST_F(CheckTest, EqualOrOlderVersionMakesOneRequest) {
  area.Publish("0.1.10", {{asset, program}});
  EXPECT_EQ(CheckText(MakeClient("0.1.10")), "none");
  EXPECT_EQ(CheckText(MakeClient("0.2.0")), "none");
  // Both clients stop after the manifest, so each check makes one request.
  EXPECT_EQ(area.Requested(), (std::vector<std::string>{"latest.json", "latest.json"}));
  // Numbers, not texts, are compared.
  area.Publish("10.0.0", {{asset, program}});
  EXPECT_EQ(CheckText(MakeClient("9.9.9")), "release 10.0.0");
}

TEST_F(CheckTest, DisabledClientMakesNoRequest) {
  Client c = MakeClient();
  c.Key = "";
  EXPECT_EQ(CheckText(c), kNotEnabled);
  EXPECT_TRUE(area.Requested().empty());
}

// Each case replaces only latest.json. The last case shows that upper-case names are found and
// unknown members ignored; its version 0.1.9 is older than the client, so the result is "none".
TEST_F(CheckTest, ManifestStrictness) {
  struct Case {
    const char* name;
    std::string manifest;
    std::string want;
  };
  const std::string files = R"("files":{"quorvex-toolkit-linux-amd64":5})";
  const Case cases[] = {
      {"leading zero", R"({"version":"1.02.3",)" + files + "}", std::string(kBadManifest)},
      {"two parts", R"({"version":"1.2",)" + files + "}", std::string(kBadManifest)},
      {"pre-release", R"({"version":"1.2.3-beta",)" + files + "}", std::string(kBadManifest)},
      {"prefix", R"({"version":"v1.2.3",)" + files + "}", std::string(kBadManifest)},
      {"not json", "version 1.2.3", std::string(kBadManifest)},
      {"trailing content", R"({"version":"0.1.9"} x)", std::string(kBadManifest)},
      {"version of another kind", R"({"version":1})", std::string(kBadManifest)},
      {"fractional size", R"({"version":"0.1.9","files":{"a":1.5}})", std::string(kBadManifest)},
      {"null size", R"({"version":"0.1.9","files":{"a":null}})", std::string(kBadManifest)},
      {"files not an object", R"({"version":"0.1.9","files":[5]})", std::string(kBadManifest)},
      {"null manifest", "null", std::string(kBadManifest)},
      {"names without case, unknown members", R"({"VERSION":"0.1.9","Extra":[1]})", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    area.Put("latest.json", c.manifest);
    EXPECT_EQ(CheckText(MakeClient()), c.want);
  }
}

TEST_F(CheckTest, SmallFilesAreReadUpTo128KiB) {
  // White space pads the manifest to the exact size; the JSON reader ignores it.
  auto padded = [](std::size_t size) {
    std::string m = R"({"version":"0.1.9"})";
    return m + std::string(size - m.size(), ' ');
  };
  // The manifest is padded to exactly the read limit, and then to one byte more.
  area.Put("latest.json", padded(131072));
  EXPECT_EQ(CheckText(MakeClient()), "none");
  area.Put("latest.json", padded(131073));
  EXPECT_EQ(CheckText(MakeClient()), kReadFailed);
}

TEST_F(CheckTest, AnswersOtherThan200AreNotFollowed) {
  area.Publish("0.1.11", {{asset, program}});
  // The Location points at a file the area serves, and the later request count of two shows that
  // it was never fetched.
  area.Put("latest.json", "", 302, {{"Location", area.Base() + "0.1.11/SHA256SUMS"}});
  EXPECT_EQ(CheckText(MakeClient()), "更新服务返回 HTTP 302。");
  area.Put("latest.json", "", 307, {{"Location", "/elsewhere"}});
  EXPECT_EQ(CheckText(MakeClient()), "更新服务返回 HTTP 307。");
  EXPECT_EQ(area.Requested().size(), 2u);

  Client unreachable = MakeClient();
  // Port 1 on the loopback address gives a failed connection rather than an invalid address.
  unreachable.Base = "http://127.0.0.1:1/downloads/toolkit/";
  EXPECT_EQ(CheckText(unreachable), kConnectFailed);
  unreachable.Base = "not an address";
  EXPECT_EQ(CheckText(unreachable), kBadAddress);

  // A caller that has gone away ends the check as a failed connection.
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  cancel();
  auto ended = MakeClient().Check(ctx);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().Text(), kConnectFailed);
  EXPECT_TRUE(ended.error().Is(core::ErrCanceled));
}

TEST_F(CheckTest, SignatureAndChecksumList) {
  const auto published = area.Publish("0.1.11", {{asset, program}});

  // Spaces before the signature and a CRLF after it are trimmed, so verification still succeeds.
  area.Put("0.1.11/SHA256SUMS.sig", "  " + published.signature + "\r\n");
  EXPECT_EQ(CheckText(MakeClient()), "release 0.1.11") << "white space around the signature";

  // Only the list changes, so the stored signature no longer covers its bytes.
  area.Put("0.1.11/SHA256SUMS", published.sums + "\n");
  EXPECT_EQ(CheckText(MakeClient()), kBadSignature) << "list changed after signing";
  area.Put("0.1.11/SHA256SUMS.sig", "not base64!");
  EXPECT_EQ(CheckText(MakeClient()), kBadSignature);

  // Another key's signature over the right bytes.
  testing::SigningKey other =
      testing::SigningKey::Generate(std::filesystem::temp_directory_path() /
                                    core::PathFromUtf8("other-" + std::to_string(::getpid())));
  area.Put("0.1.11/SHA256SUMS", published.sums);
  area.Put("0.1.11/SHA256SUMS.sig",
           other.SignBase64(detail::signedMessage("0.1.11", published.sums)));
  EXPECT_EQ(CheckText(MakeClient()), kBadSignature);
  std::filesystem::remove(std::filesystem::temp_directory_path() /
                          core::PathFromUtf8("other-" + std::to_string(::getpid())));

  // A good signature over a list whose "latest.json" line belongs to another manifest.
  area.Publish("0.1.11", {{asset, program}});
  // The release is republished first, then its manifest alone is replaced, so the signed list's
  // "latest.json" digest no longer matches.
  area.Put("latest.json", R"({"version":"0.1.11","files":{"quorvex-toolkit-linux-amd64":17}})");
  EXPECT_EQ(CheckText(MakeClient()), kManifestMismatch);
}

TEST_F(CheckTest, InvalidChecksumListsFailEvenWhenSigned) {
  const auto published = area.Publish("0.1.11", {{asset, program}});
  const std::string good = published.sums;
  // Keeps the list's first line together with its newline; the cases below duplicate it, drop it
  // or extend it with a third field.
  const std::string line = good.substr(0, good.find('\n') + 1);
  struct Case {
    const char* name;
    std::string sums;
    std::string want;
  };
  // The CRLF case still gives a release, so PutSums must store a valid signature for each list,
  // and every failure here comes from parseSums.
  const Case cases[] = {
      {"crlf line ends",
       [&] {
         std::string s;
         for (auto l : core::Split(good, '\n')) {
           if (!l.empty()) s += std::string(l) + "\r\n";
         }
         return s;
       }(),
       "release 0.1.11"},
      {"upper-case digits", core::AsciiUpper(good.substr(0, 64)) + good.substr(64),
       "release 0.1.11"},
      {"blank line", good + "\n", std::string(kManifestMismatch)},
      {"third field", line.substr(0, line.size() - 1) + " extra\n" + good,
       std::string(kManifestMismatch)},
      {"duplicate name", good + line, std::string(kManifestMismatch)},
      {"63 digits", good.substr(1), std::string(kManifestMismatch)},
      {"name with a slash", good + std::string(64, 'a') + "  dir/x\n",
       std::string(kManifestMismatch)},
      {"no latest.json line", good.substr(line.size()), std::string(kManifestMismatch)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    area.PutSums("0.1.11", c.sums);
    EXPECT_EQ(CheckText(MakeClient()), c.want);
  }
}

TEST(SumsTest, Grammar) {
  const std::string d(64, 'a');
  // One space between fields, upper-case digits and a missing final newline are all accepted; an
  // empty list is valid.
  EXPECT_TRUE(detail::parseSums(d + "  a\n" + std::string(64, 'B') + " b"));
  EXPECT_TRUE(detail::parseSums(""));
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"backslash", d + "  a\\b\n"}, {"colon", d + "  c:x\n"},
      {"one field", d + "\n"},       {"not hex", std::string(64, 'g') + "  a\n"},
      {"65 digits", d + "a  a\n"},   {"long line", d + "  " + std::string(64 * 1024, 'n') + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = detail::parseSums(c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().Text(), kBadSums);
  }
}

TEST_F(CheckTest, BinaryModeListNamesTheFilesWithAStar) {
  // sha256sum -b writes "*name": a name of its own, so the list holds no "latest.json" line.
  testsupport::TempDir dir;
  testsupport::WriteFileOrDie(dir / "latest.json", "{}");
  // The star that binary mode puts before each name stays part of the parsed name, so the list has
  // no plain "latest.json" entry.
  const std::string sums = testing::Sha256Sum(dir.path(), {"latest.json"}, /*binaryMode=*/true);
  auto parsed = detail::parseSums(sums);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->contains("*latest.json"));

  area.Publish("0.1.11", {{asset, program}});
  area.PutSums("0.1.11", sums);
  EXPECT_EQ(CheckText(MakeClient()), kManifestMismatch);
}

TEST_F(CheckTest, PlatformEntry) {
  area.Publish("0.1.11", {{"quorvex-toolkit-windows-amd64.exe", program}});
  EXPECT_EQ(CheckText(MakeClient()), "none") << "no asset for this platform";

  struct Case {
    const char* name;
    std::string size;
  };
  // 268,435,457 is one byte over 256 MiB. Each list is rebuilt from the altered manifest, so only
  // the size check can fail.
  const Case cases[] = {{"zero", "0"}, {"negative", "-1"}, {"over 256 MiB", "268435457"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = area.Publish("0.1.11", {{asset, program}});
    const std::string manifest =
        R"({"version":"0.1.11","files":{"quorvex-toolkit-linux-amd64":)" + c.size + "}}";
    area.Put("latest.json", manifest);
    testsupport::TempDir dir;
    testsupport::WriteFileOrDie(dir / "latest.json", manifest);
    testsupport::WriteFileOrDie(dir / asset, program);
    area.PutSums("0.1.11", testing::Sha256Sum(dir.path(), {"latest.json", asset}));
    EXPECT_EQ(CheckText(MakeClient()), kBadPlatformEntry);
  }
  // Listed in the manifest but not in the checksum list.
  area.Publish("0.1.11", {{asset, program}});
  testsupport::TempDir dir;
  const auto p = area.Publish("0.1.11", {{asset, program}});
  testsupport::WriteFileOrDie(dir / "latest.json", p.manifest);
  // The list covers only the manifest, so the asset named in the manifest has no digest.
  area.PutSums("0.1.11", testing::Sha256Sum(dir.path(), {"latest.json"}));
  EXPECT_EQ(CheckText(MakeClient()), kBadPlatformEntry);
}

TEST_F(CheckTest, DownloadChecksSizeAndDigest) {
  area.Publish("0.1.11", {{asset, program}});
  auto release = Check(MakeClient());
  ASSERT_TRUE(release && *release);
  testsupport::TempDir dir;
  const Client c = MakeClient();
  auto get = [&](const std::string& name) {
    return core::ErrorText(detail::download(c, core::Context::Background(), **release, dir / name));
  };

  EXPECT_EQ(get("good"), "");
  EXPECT_EQ(testsupport::ReadFileOrDie(dir / "good"), program);
  // The file is created with mode 0700, as platform::KeptMode reports it on this platform.
  EXPECT_EQ(testsupport::ModeOf(dir / "good"), platform::KeptMode(0700));
  // The second download into the same name fails at CreateExclusive and leaves the first file's
  // bytes intact.
  EXPECT_FALSE(get("good").empty()) << "an existing file is not overwritten";
  EXPECT_EQ(testsupport::ReadFileOrDie(dir / "good"), program);

  area.Put("0.1.11/" + asset, program + "x");
  // A body one byte longer or shorter than the release size is reported as incomplete.
  EXPECT_EQ(get("long"), kIncomplete);
  area.Put("0.1.11/" + asset, program.substr(1));
  EXPECT_EQ(get("short"), kIncomplete);
  std::string other = program;
  // A one-bit change keeps the size, so only the digest comparison catches it.
  other[0] ^= 1;
  area.Put("0.1.11/" + asset, other);
  EXPECT_EQ(get("other"), kBadDigest);
  area.Put("0.1.11/" + asset, "", 404);
  EXPECT_EQ(get("missing"), "更新服务返回 HTTP 404。");
  EXPECT_FALSE(std::filesystem::exists(dir / "missing")) << "nothing made before the answer";

  // A write that fails on the way.
  area.Put("0.1.11/" + asset, program);
  platform::fake::FaultyFileSystem faulty;
  // Writes to dir/"faulty" fail through the scoped fake file system, so the loop stops and reports
  // the download as incomplete.
  faulty.Inject({.op = platform::fake::Op::kWrite, .path = platform::fake::PathIs(dir / "faulty")});
  platform::ScopedFileSystem scoped(faulty);
  EXPECT_EQ(get("faulty"), kIncomplete);
}

}  // namespace
}  // namespace quorvex::update
