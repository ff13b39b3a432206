// A download area for the update's tests, served on 127.0.0.1: releases published the way the
// publisher does it, with the checksum list made by the real `sha256sum` and the signature by
// the real `openssl` (under Wine, which cannot start the build machine's programs, the same
// steps through the OpenSSL library), and single files replaced or refused on request. While it
// lives, the shared transport is one of its own.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "netx/client.h"
#include "testsupport/fake_relay.h"
#include "testsupport/temp_dir.h"

namespace quorvex::update::testing {

// An Ed25519 key pair in a PEM file, made by `openssl genpkey` unless one is given.
class SigningKey {
 public:
  explicit SigningKey(std::filesystem::path pem);
  static SigningKey Generate(const std::filesystem::path& pem);
  SigningKey(SigningKey&&) = default;

  // The raw 32-byte public key in standard Base64, as the client takes it.
  std::string PublicBase64() const;
  // The 64-byte signature of `message` (plain Ed25519), in standard Base64.
  std::string SignBase64(std::string_view message) const;

 private:
  std::filesystem::path pem_;
  // Where messages are put for the signing command; never beside the key, which may be a
  // file of the source tree.
  std::unique_ptr<testsupport::TempDir> scratch_ = std::make_unique<testsupport::TempDir>();
};

// The text `sha256sum` writes for these files of `dir` (text mode, or binary mode: "*name").
std::string Sha256Sum(const std::filesystem::path& dir, const std::vector<std::string>& names,
                      bool binaryMode = false);

// A small ELF image header: 64-bit little-endian, of this type (2 executable, 3 shared object)
// and machine (62 x86-64, 183 AArch64), with an interpreter entry when asked for.
std::string ElfImage(int type, int machine, bool interpreter);
// A small PE image header with this machine and these characteristics.
std::string PeImage(int machine, int characteristics, bool optionalHeader = true);
// A runnable image of the build's own machine.
std::string RunnableImage();

struct Published {
  std::string manifest;  // the bytes of "latest.json"
  std::string sums;      // the bytes of "SHA256SUMS"
  std::string signature;
};

class DownloadArea {
 public:
  // Signs with `key`, or with a key of its own.
  explicit DownloadArea(const std::filesystem::path* key = nullptr);

  // The client's Base: ".../downloads/toolkit/".
  std::string Base() const;
  std::string PublicKey() const { return key_.PublicBase64(); }
  const SigningKey& Key() const { return key_; }

  // Publishes `version` as the newest release with these files, the sizes in the manifest taken
  // from them.
  Published Publish(const std::string& version, const std::map<std::string, std::string>& files,
                    const std::string& notes = "修复若干问题");
  // The bytes of a file below Base, answered with `status`.
  void Put(const std::string& path, std::string body, int status = 200,
           std::vector<std::pair<std::string, std::string>> headers = {});
  // Signs and puts a checksum list for `version`.
  void PutSums(const std::string& version, const std::string& sums);

  // The paths below Base requested so far, in order.
  std::vector<std::string> Requested() const;

 private:
  testsupport::TempDir dir_;
  SigningKey key_;
  testsupport::FakeRelay relay_;
  // The update client sends through the shared transport; one of the area's own closes its
  // connections before the relay stops, so the relay need not wait for them to idle out.
  netx::StandardTransport transport_;
  netx::ScopedSharedTransport shared_{transport_};
};

}  // namespace quorvex::update::testing
