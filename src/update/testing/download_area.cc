/*
 * Test helpers that build minimal PE and ELF headers for the image checks, plus a DownloadArea
 * that serves signed releases through a fake relay. Publish writes the manifest and each file into
 * a temporary folder, registering each file on the relay as it goes. It then computes the checksum
 * list from the written files and signs the message built from the version and the sums. Last it
 * registers latest.json, SHA256SUMS and the signature. Put registers a fixed reply per path below
 * the prefix, and Requested strips that prefix again, so tests compare short paths.
 */
#include "update/testing/download_area.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/path.h"
#include "core/strings.h"
#include "json/encode.h"
#include "platform/handover.h"
#include "update/client.h"

namespace quorvex::update::testing {
namespace {

constexpr std::string_view kPrefix = "/downloads/toolkit/";

void Write(const std::filesystem::path& path, std::string_view bytes) {
  // Creates the parent folders, so a file name that contains directory parts can still be written.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Le(std::string& out, std::size_t offset, std::uint64_t value, int size) {
  // Writes value little-endian, low byte first; offset + size must lie within out.
  for (int i = 0; i < size; ++i) out[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

SigningKey::SigningKey(std::filesystem::path pem) : pem_(std::move(pem)) {}

std::string ElfImage(int type, int machine, bool interpreter) {
  // A 64-byte ELF header followed by two 56-byte program-header entries, matching the offset,
  // entry size and count written below.
  std::string image(64 + 2 * 56, '\0');
  image.replace(0, 4,
                "\x7f"
                "ELF");
  image[4] = 2;  // 64-bit
  image[5] = 1;  // little-endian
  image[6] = 1;
  Le(image, 0x10, type, 2);
  Le(image, 0x12, machine, 2);
  Le(image, 0x20, 64, 8);  // program headers right after the header
  Le(image, 0x36, 56, 2);
  Le(image, 0x38, 2, 2);
  Le(image, 64, 6, 4);                         // PT_PHDR
  Le(image, 64 + 56, interpreter ? 3 : 1, 4);  // PT_INTERP or PT_LOAD
  // Bytes after the headers, so the image is longer than its headers alone.
  return image + "payload";
}

std::string PeImage(int machine, int characteristics, bool optionalHeader) {
  // 0x200 bytes leaves room for the signature at 0x80 and the COFF fields that follow it.
  std::string image(0x200, '\0');
  image.replace(0, 2, "MZ");
  Le(image, 0x3c, 0x80, 4);
  image.replace(0x80, 4, std::string("PE\0\0", 4));
  // The machine sits at 0x84, right after the 4-byte signature. The optional-header size and the
  // characteristics follow at +16 and +18, where the check reads them.
  Le(image, 0x84, machine, 2);
  Le(image, 0x84 + 16, optionalHeader ? 0xf0 : 0, 2);
  Le(image, 0x84 + 18, characteristics, 2);
  return image;
}

std::string RunnableImage() {
  const bool arm = platform::ThisBuild().arch == "arm64";
  // 0x0022 sets the executable-image bit 0x0002 and leaves the DLL bit 0x2000 clear.
  if (platform::ThisBuild().os == "windows") return PeImage(arm ? 0xAA64 : 0x8664, 0x0022);
  // Type 3 with an interpreter entry, the position-independent form the ELF check accepts.
  return ElfImage(3, arm ? 183 : 62, true);
}

DownloadArea::DownloadArea(const std::filesystem::path* key)
    : key_(key ? SigningKey(*key) : SigningKey::Generate(dir_ / "key.pem")) {}

std::string DownloadArea::Base() const { return relay_.Origin() + std::string(kPrefix); }

Published DownloadArea::Publish(const std::string& version,
                                const std::map<std::string, std::string>& files,
                                const std::string& notes) {
  json::Object sizes;
  // Sizes are taken from the given bytes, so the manifest matches what Publish serves; a later Put
  // can serve other bytes under the same name.
  for (const auto& [name, bytes] : files) sizes[name] = static_cast<std::int64_t>(bytes.size());
  json::Object manifest{{"version", version}, {"notes", notes}, {"files", std::move(sizes)}};
  Published p;
  p.manifest = *json::Encode(json::Value(std::move(manifest)));
  const std::filesystem::path folder = dir_ / "area" / core::PathFromUtf8(version);
  Write(folder / "latest.json", p.manifest);
  std::vector<std::string> names{"latest.json"};
  for (const auto& [name, bytes] : files) {
    Write(folder / core::PathFromUtf8(name), bytes);
    names.push_back(name);
    Put(version + "/" + name, bytes);
  }
  // The checksum list covers latest.json first, then every file in the map's key order.
  p.sums = Sha256Sum(folder, names);
  p.signature = key_.SignBase64(detail::signedMessage(version, p.sums));
  // latest.json is registered after the version's files, so the top-level manifest points at the
  // newest publish.
  Put("latest.json", p.manifest);
  Put(version + "/SHA256SUMS", p.sums);
  // The signature is served with a trailing newline, while Published keeps it without one.
  Put(version + "/SHA256SUMS.sig", p.signature + "\n");
  return p;
}

void DownloadArea::PutSums(const std::string& version, const std::string& sums) {
  Put(version + "/SHA256SUMS", sums);
  Put(version + "/SHA256SUMS.sig", key_.SignBase64(detail::signedMessage(version, sums)));
}

void DownloadArea::Put(const std::string& path, std::string body, int status,
                       std::vector<std::pair<std::string, std::string>> headers) {
  testsupport::FakeRelay::Reply reply{.status = status,
                                      .body = std::move(body),
                                      .contentType = "application/octet-stream",
                                      .headers = std::move(headers)};
  // The reply is captured by value, so every request for this path gets the same status, body and
  // headers.
  relay_.Handle("GET", std::string(kPrefix) + path,
                [reply](const testsupport::FakeRelay::Request&) { return reply; });
}

std::vector<std::string> DownloadArea::Requested() const {
  std::vector<std::string> out;
  for (const auto& r : relay_.Requests()) {
    // Paths outside the prefix are kept whole.
    out.push_back(r.path.starts_with(kPrefix) ? r.path.substr(kPrefix.size()) : r.path);
  }
  return out;
}

}  // namespace quorvex::update::testing
