// The publisher's own tools, as a release is made: the checksum list by `sha256sum` and the
// signature by `openssl`, started through the shell.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "core/path.h"
#include "crypto/base64.h"
#include "update/testing/download_area.h"

namespace quorvex::update::testing {
namespace {

std::string Quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Runs a command through the shell and returns its standard output; fails the test when it
// does not succeed.
std::string Run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  EXPECT_TRUE(pipe) << command;
  if (!pipe) return "";
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe.get()))
    out.append(buf.data(), n);
  EXPECT_EQ(::pclose(pipe.release()), 0) << command;
  return out;
}

}  // namespace

SigningKey SigningKey::Generate(const std::filesystem::path& pem) {
  Run("openssl genpkey -algorithm ed25519 -out " + Quoted(pem));
  return SigningKey(pem);
}

std::string SigningKey::PublicBase64() const {
  // The DER form of an Ed25519 public key ends with the 32 raw bytes.
  const std::string der = Run("openssl pkey -in " + Quoted(pem_) + " -pubout -outform DER");
  return crypto::Base64Encode(der.substr(der.size() - 32));
}

std::string SigningKey::SignBase64(std::string_view message) const {
  const std::filesystem::path in = *scratch_ / "message.bin";
  testsupport::WriteFileOrDie(in, message);
  return Run("openssl pkeyutl -sign -rawin -inkey " + Quoted(pem_) + " -in " + Quoted(in) +
             " | base64 -w0");
}

std::string Sha256Sum(const std::filesystem::path& dir, const std::vector<std::string>& names,
                      bool binaryMode) {
  std::string command = "cd " + Quoted(dir) + " && sha256sum" + (binaryMode ? " -b" : "");
  for (const std::string& n : names) command += " " + Quoted(core::PathFromUtf8(n));
  return Run(command);
}

}  // namespace quorvex::update::testing
