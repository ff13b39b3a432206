/*
 * Checks the download area for a newer release and fetches its asset. Check reads "latest.json",
 * decodes it strictly, and stops when its version is not newer. For a newer version it fetches the
 * checksum list and its signature, verifies the Ed25519 signature over the prefix, version and
 * list, and requires the list's "latest.json" digest to match the manifest bytes just read. It
 * then returns the platform asset's size and digest. download streams that asset into a new file
 * while hashing it. Every fetch goes through get, which never follows redirects; read also caps
 * the body size.
 */
#include "update/client.h"

#include <array>
#include <utility>
#include <vector>

#include "core/format.h"
#include "core/strings.h"
#include "crypto/base64.h"
#include "crypto/ed25519.h"
#include "crypto/sha256.h"
#include "json/decode.h"
#include "netx/client.h"
#include "netx/url.h"
#include "platform/fs.h"
#include "schema/schema.h"
#include "update/handover.h"
#include "update/version.h"

namespace quorvex::schema {

// Tells schema::Decode which JSON member fills each Manifest field; decodeManifest supplies the
// name lookup and the error for a member of the wrong kind.
template <>
struct Of<update::Manifest> {
  using R = update::Manifest;
  static constexpr std::string_view name = "manifest";
  static constexpr auto fields =
      std::tuple{F("version", &R::version), F("notes", &R::notes), F("files", &R::files)};
};

}  // namespace quorvex::schema

namespace quorvex::update {
namespace {

// Names the product's releases, so that a signature made for anything else never verifies here.
constexpr std::string_view kSignaturePrefix = "quorvex-toolkit-release\n";
// The signed message starts with these exact bytes, so changing the text makes every published
// signature fail to verify.
static_assert(kSignaturePrefix.size() == 24);

// Caps one checksum line at 65,536 bytes, measured after a trailing CR is dropped; one longer line
// fails the whole list.
constexpr std::size_t kMaxSumsLine = 64 * 1024;

core::Error Fail(std::string_view text) { return core::Error(std::string(text)); }
core::Error Fail(std::string_view text, const core::Error& cause) {
  return core::Error::Wrap(std::string(text), {cause});
}

// Turns each pair of hex digits, in either case, into one byte: "aB" gives byte 171. Odd length or
// any other character gives nothing; empty input gives an empty string.
std::optional<std::string> DecodeHex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    c = core::AsciiLower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]);
    const int lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// The member of an object whose name matches `name`: exactly, else without letter case.
const json::Value* Member(const json::Object& object, std::string_view name) {
  // Exact lookup comes first, so an exact name wins over a case-folded one; otherwise the first
  // folded match in the object's iteration order is used.
  if (auto it = object.find(name); it != object.end()) return &it->second;
  for (const auto& [key, value] : object) {
    if (core::EqualFold(key, name)) return &value;
  }
  return nullptr;
}

// The base must parse with a scheme and a host. A '/' is added if its path lacks one, then `path`
// is appended. For example, a base path "/d" with "latest.json" becomes "/d/latest.json", resolved
// against the parsed base.
core::Result<netx::URL> Join(std::string_view base, std::string_view path) {
  auto parsed = netx::ParseURL(base);
  if (!parsed || parsed->scheme.empty() || parsed->host.empty()) {
    return std::unexpected(Fail(kBadAddress));
  }
  std::string joined = parsed->path;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += path;
  netx::URL ref;
  ref.path = joined;
  netx::URL out = netx::ResolveReference(*parsed, ref);
  return out;
}

}  // namespace

std::optional<std::string> AssetName(std::string_view os, std::string_view arch) {
  // The arch is tested first, so any pair whose arch is not amd64 or arm64 has no asset, whatever
  // the OS.
  if (arch != "amd64" && arch != "arm64") return std::nullopt;
  if (os == "windows") return "quorvex-toolkit-windows-" + std::string(arch) + ".exe";
  if (os == "linux") return "quorvex-toolkit-linux-" + std::string(arch);
  return std::nullopt;
}

// Decodes Key on every call and makes no request; all three conditions must hold, and a key of any
// other length disables the client.
bool Client::Enabled() const {
  auto key = crypto::Base64Decode(Key);
  return key && key->size() == crypto::kEd25519PublicKeySize &&
         detail::versionParts(Version).has_value() && AssetName(OS, Arch).has_value();
}

core::Result<std::optional<Release>> Client::Check(const core::Context& parent) const {
  // This guard runs before any context or request is made, so a disabled client never touches the
  // network.
  if (!Enabled()) return std::unexpected(Fail(kNotEnabled));
  auto [ctx, cancel] =
      core::Context::WithTimeout(parent, system.Clock(), system.timings.checkLimit);
  // Calls cancel on every return path, including each early error return, so the timeout context
  // is always released.
  struct Cancel {
    core::CancelFunc& fn;
    ~Cancel() { fn(); }
  } cancelAtEnd{cancel};

  auto manifestBytes = detail::read(*this, ctx, "latest.json");
  if (!manifestBytes) return std::unexpected(manifestBytes.error());
  auto manifest = detail::decodeManifest(*manifestBytes);
  if (!manifest) return std::unexpected(manifest.error());
  // Compares numerically, so a manifest equal to or older than Version ends the check after one
  // request, with no release and no error.
  if (detail::compareVersion(manifest->version, Version) <= 0) return std::optional<Release>();

  auto sums = detail::read(*this, ctx, manifest->version + "/SHA256SUMS");
  if (!sums) return std::unexpected(sums.error());
  auto sigText = detail::read(*this, ctx, manifest->version + "/SHA256SUMS.sig");
  if (!sigText) return std::unexpected(sigText.error());

  const auto key = crypto::Base64Decode(Key);
  // Surrounding white space, such as a trailing CRLF, is trimmed before decoding; the key is
  // decoded again here because Enabled keeps nothing.
  const auto signature = crypto::Base64Decode(core::TrimSpace(*sigText));
  if (!key || !signature ||
      !crypto::Ed25519Verify(*key, detail::signedMessage(manifest->version, *sums), *signature)) {
    return std::unexpected(Fail(kBadSignature));
  }

  auto digests = detail::parseSums(*sums);
  // A malformed list is reported as a manifest mismatch that wraps the kBadSums cause.
  if (!digests) return std::unexpected(Fail(kManifestMismatch, digests.error()));
  auto listed = digests->find("latest.json");
  // The manifest is not signed itself; matching its SHA-256 against the signed list's
  // "latest.json" entry is what ties it to the signature.
  if (listed == digests->end() || listed->second != crypto::Sha256(*manifestBytes)) {
    return std::unexpected(Fail(kManifestMismatch));
  }

  // AssetName has a value here because Enabled required it.
  const std::string asset = *AssetName(OS, Arch);
  auto size = manifest->files.find(asset);
  // A release without an asset for this platform means no update, not an error.
  if (size == manifest->files.end()) return std::optional<Release>();
  auto digest = digests->find(asset);
  // The size must lie in 1 to 268,435,456 bytes; 0, -1 and 268,435,457 are all rejected.
  if (digest == digests->end() || size->second < 1 || size->second > detail::kMaxAssetSize) {
    return std::unexpected(Fail(kBadPlatformEntry));
  }
  return std::optional<Release>(Release{.version = manifest->version,
                                        .notes = manifest->notes,
                                        .size = size->second,
                                        .name = asset,
                                        .hash = digest->second});
}

namespace detail {

// The list's bytes are appended unchanged, so even one added newline alters the message and breaks
// the signature.
std::string signedMessage(std::string_view version, std::string_view sums) {
  std::string message(kSignaturePrefix);
  message += version;
  message += '\n';
  message += sums;
  return message;
}

core::Result<std::map<std::string, std::string, std::less<>>> parseSums(std::string_view text) {
  std::map<std::string, std::string, std::less<>> out;
  const auto invalid = [] { return std::unexpected(Fail(kBadSums)); };
  std::size_t start = 0;
  // Each line ends at '\n'. A final newline ends the loop without an empty line, but a blank line
  // inside, or a second final newline, yields zero fields and fails. Empty text gives an empty
  // map.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxSumsLine) return invalid();
    const std::vector<std::string_view> fields = core::Fields(line);
    if (fields.size() != 2) return invalid();
    // Only 64-character fields are decoded, so every digest is 32 bytes; 63 or 65 digits fail.
    auto digest = fields[0].size() == 64 ? DecodeHex(fields[0]) : std::nullopt;
    const std::string_view name = fields[1];
    // A name containing '/', '\' or ':' fails. A binary-mode "*name" passes as is, star included,
    // so it never matches the plain name.
    if (!digest || name.find_first_of("/\\:") != std::string_view::npos) return invalid();
    // A name listed twice fails the whole list rather than keeping one digest.
    if (!out.emplace(std::string(name), std::move(*digest)).second) return invalid();
  }
  return out;
}

// Any member of another kind makes the whole manifest invalid; its names are matched as the
// release tooling may spell them, exactly first, else without letter case.
core::Result<Manifest> decodeManifest(std::string_view text) {
  const auto invalid = [] { return std::unexpected(Fail(kBadManifest)); };
  auto value = json::Decode(text);
  // The top level must be an object, so "null" or a bare number is rejected before schema
  // decoding.
  if (!value || !value->AsObject()) return invalid();
  // A member of the wrong kind fails with kBadManifest; names are found with Member; with
  // nullIsEmpty false, a null member, such as a null size, fails instead of counting as empty.
  const schema::Reader reader{
      .wrongKind = [](const schema::Where&, schema::Want) { return Fail(kBadManifest); },
      .find = Member,
      .nullIsEmpty = false,
  };
  auto m = schema::Decode<Manifest>(*value, reader);
  // Decoding alone accepts any string, so the version grammar is checked here as well.
  if (!m || !versionParts(m->version)) return invalid();
  return m;
}

core::Result<netx::Response> get(const Client& client, const core::Context& ctx,
                                 std::string_view path) {
  auto url = Join(client.Base, path);
  if (!url) return std::unexpected(url.error());
  // With redirects disabled, a 3xx answer comes back as a response, and the status check below
  // turns it into an error carrying the code.
  netx::HttpClient http(netx::SharedTransport());
  http.SetCheckRedirect(netx::NoRedirects());
  auto response = http.Do(netx::NewRequest(ctx, "GET", url->String()));
  if (!response) {
    // Only an invalid request maps to kBadAddress; every other failure, a canceled context
    // included, maps to kConnectFailed and keeps the cause.
    if (response.error().Is(netx::ErrInvalidRequest)) {
      return std::unexpected(Fail(kBadAddress, response.error()));
    }
    return std::unexpected(Fail(kConnectFailed, response.error()));
  }
  if (response->status != 200) {
    return std::unexpected(core::Errorf(kStatusPattern, response->status));
  }
  return std::move(*response);
}

core::Result<std::string> read(const Client& client, const core::Context& ctx,
                               std::string_view path) {
  auto response = get(client, ctx, path);
  if (!response) return std::unexpected(response.error());
  // Reading one byte past the limit tells a body of exactly 131,072 bytes, which is accepted, from
  // one of 131,073, which fails.
  auto body = netx::ReadBody(*response->body, kSmallFileLimit + 1);
  if (!body) return std::unexpected(Fail(kReadFailed, body.error()));
  if (body->size() > kSmallFileLimit) return std::unexpected(Fail(kReadFailed));
  return std::move(*body);
}

core::Status download(const Client& client, const core::Context& ctx, const Release& release,
                      const std::filesystem::path& destination) {
  // The request is answered before the file is created, so a failed answer such as 404 leaves
  // nothing on disk.
  auto response = get(client, ctx, release.version + "/" + release.name);
  if (!response) return std::unexpected(response.error());
  // CreateExclusive fails when the destination exists, so an earlier download is never
  // overwritten.
  auto file = platform::Fs().CreateExclusive(destination, 0700);
  if (!file) return std::unexpected(file.error());

  crypto::Sha256Stream digest;
  // Reading up to size+1 bytes reveals a body longer than announced without reading all of it.
  const std::uint64_t limit = static_cast<std::uint64_t>(release.size) + 1;
  std::uint64_t total = 0;
  std::array<char, 64 * 1024> buf;
  std::optional<core::Error> failure;
  while (total < limit) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), limit - total));
    auto n = response->body->Read(std::span<char>(buf.data(), want));
    if (!n) {
      failure = n.error();
      break;
    }
    if (*n == 0) break;
    const std::string_view chunk(buf.data(), *n);
    if (auto written = (*file)->Write(chunk); !written) {
      failure = written.error();
      break;
    }
    digest.Update(chunk);
    total += *n;
  }
  // The file is closed on every path; a close error is reported only when no earlier read or write
  // failure is already recorded.
  auto closed = (*file)->Close();
  if (!failure && !closed) failure = closed.error();
  if (failure) return std::unexpected(Fail(kIncomplete, *failure));
  // Both a short and a long body end here as incomplete, before the digest is compared.
  if (total != static_cast<std::uint64_t>(release.size)) return std::unexpected(Fail(kIncomplete));
  if (digest.Final() != release.hash) return std::unexpected(Fail(kBadDigest));
  return core::Ok();
}

}  // namespace detail
}  // namespace quorvex::update
