// The update client: finds a release newer than the running program in the relay's download
// area, proves that its manifest and checksum list come from the publisher, and downloads the
// platform's executable with its size and digest checked. It keeps no state between calls,
// shows nothing and writes only the file it downloads into.
//
// Download area, relative to Base: "latest.json" (the manifest of the newest release), and per
// version "<version>/SHA256SUMS", "<version>/SHA256SUMS.sig" and "<version>/<asset>". The
// signature covers a fixed 24-byte prefix, the version, "\n" and the checksum list's bytes; the
// checksum list covers "latest.json" and the asset. Redirects are never followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "netx/http.h"
#include "update/system.h"

namespace quorvex::update {

// "latest.json": member names matched without regard to letter case, unknown members ignored.
struct Manifest {
  std::string version;
  std::string notes;
  std::map<std::string, std::int64_t, std::less<>> files;  // file name to size in bytes
};

// One release offered to this program. The user interface sees version, notes and size.
struct Release {
  std::string version;
  std::string notes;
  std::int64_t size = 0;
  std::string name;  // the asset's file name
  std::string hash;  // the asset's SHA-256 from the checksum list, 32 bytes
};

class Handoff;

// The asset this platform downloads: "quorvex-toolkit-windows-<arch>.exe" for Windows and
// "quorvex-toolkit-linux-<arch>" for Linux, <arch> "amd64" or "arm64"; nothing for any other
// pair, which leaves the client disabled.
std::optional<std::string> AssetName(std::string_view os, std::string_view arch);

struct Client {
  std::string Base;     // the download area, ending with "/"
  std::string Key;      // the publisher's Ed25519 public key, standard Base64 of 32 bytes
  std::string Version;  // the running program's
  std::string OS;
  std::string Arch;
  System system;

  // The key decodes to 32 bytes, the version is valid and the platform has an asset.
  bool Enabled() const;
  // The newer release for this platform, or none when there is no update for this program.
  core::Result<std::optional<Release>> Check(const core::Context& ctx) const;
  // Downloads and checks the release into a work directory beside the program, copies the
  // running executable there as the helper, starts it and waits until it is ready. Every failure
  // removes the work directory; only a successful hand-over keeps it.
  core::Result<Handoff> Prepare(const core::Context& ctx, const Release& release) const;
};

// The messages of a failed check or download.
inline constexpr std::string_view kNotEnabled = "当前构建未启用自更新。";
inline constexpr std::string_view kBadAddress = "更新地址无效。";
inline constexpr std::string_view kConnectFailed = "连接更新服务失败。";
inline constexpr std::string_view kStatusPattern = "更新服务返回 HTTP %d。";
inline constexpr std::string_view kReadFailed = "读取更新清单失败。";
inline constexpr std::string_view kBadManifest = "版本清单格式无效。";
inline constexpr std::string_view kBadSignature = "更新签名校验失败。";
inline constexpr std::string_view kBadSums = "哈希清单格式无效。";
inline constexpr std::string_view kManifestMismatch = "版本清单校验失败。";
inline constexpr std::string_view kBadPlatformEntry = "当前平台的更新包信息无效。";
inline constexpr std::string_view kIncomplete = "下载未完成，请重试。";
inline constexpr std::string_view kBadDigest = "更新包校验失败。";

namespace detail {

// The largest small file read: the manifest, the checksum list and the signature.
inline constexpr std::size_t kSmallFileLimit = 131072;
inline constexpr std::int64_t kMaxAssetSize = 256 << 20;

// What the signature covers.
std::string signedMessage(std::string_view version, std::string_view sums);
// "SHA256SUMS": file name to 32-byte digest.
core::Result<std::map<std::string, std::string, std::less<>>> parseSums(std::string_view text);
core::Result<Manifest> decodeManifest(std::string_view text);

// A GET of `path` below Base, answered with status 200; read its body or destroy it.
core::Result<netx::Response> get(const Client& client, const core::Context& ctx,
                                 std::string_view path);
// A small file, at most 131,072 bytes.
core::Result<std::string> read(const Client& client, const core::Context& ctx,
                               std::string_view path);
// Streams the release's asset into a new file at `destination` (0700).
core::Status download(const Client& client, const core::Context& ctx, const Release& release,
                      const std::filesystem::path& destination);

}  // namespace detail
}  // namespace quorvex::update
