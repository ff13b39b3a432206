// The publisher's steps where its tools cannot be started (a Wine process cannot start the build
// machine's programs): the signature and the key through the OpenSSL library, the checksum list
// in the form `sha256sum` writes it.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "core/path.h"
#include "crypto/base64.h"
#include "crypto/sha256.h"
#include "update/testing/download_area.h"

namespace quorvex::update::testing {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Parses the PEM file's private key from an in-memory BIO; a file without one fails the test but
// still returns the empty key, which every caller's own `key &&` check also catches.
Key Load(const std::filesystem::path& pem) {
  const std::string text = testsupport::ReadFileOrDie(pem);
  Bio in(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
  Key key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  EXPECT_TRUE(key) << "no private key in " << pem;
  return key;
}

}  // namespace

SigningKey SigningKey::Generate(const std::filesystem::path& pem) {
  // One call makes the Ed25519 key pair; its private key goes to a memory BIO in PEM form, and
  // those bytes are then written to the file.
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
  Bio out(BIO_new(BIO_s_mem()), BIO_free);
  EXPECT_TRUE(
      key && PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr));
  char* data = nullptr;
  // data points into the BIO's own buffer, which stays valid until out is freed when this function
  // returns, after the write.
  const long size = BIO_get_mem_data(out.get(), &data);
  testsupport::WriteFileOrDie(pem, std::string_view(data, static_cast<std::size_t>(size)));
  return SigningKey(pem);
}

std::string SigningKey::PublicBase64() const {
  const Key key = Load(pem_);
  // An Ed25519 public key is 32 raw bytes; size goes in as the buffer's capacity and comes back as
  // the length written, which substr then keeps.
  std::string raw(32, '\0');
  std::size_t size = raw.size();
  EXPECT_TRUE(key && EVP_PKEY_get_raw_public_key(
                         key.get(), reinterpret_cast<unsigned char*>(raw.data()), &size));
  return crypto::Base64Encode(raw.substr(0, size));
}

std::string SigningKey::SignBase64(std::string_view message) const {
  const Key key = Load(pem_);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 signs the whole message in one pass with no separate digest, hence the null digest in
  // the init and a single EVP_DigestSign call; its signatures are 64 bytes.
  std::string signature(64, '\0');
  std::size_t size = signature.size();
  EXPECT_TRUE(key && EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
              EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                             reinterpret_cast<const unsigned char*>(message.data()),
                             message.size()) == 1);
  return crypto::Base64Encode(signature.substr(0, size));
}

std::string Sha256Sum(const std::filesystem::path& dir, const std::vector<std::string>& names,
                      bool binaryMode) {
  std::string out;
  for (const std::string& name : names) {
    // Each line matches sha256sum's format: hex digest, then "  " (text mode) or " *" (binary
    // mode), then the name as given; "a.zip" in binary mode gives "<64 hex digits> *a.zip\n".
    out += crypto::Sha256Hex(testsupport::ReadFileOrDie(dir / core::PathFromUtf8(name))) +
           (binaryMode ? " *" : "  ") + name + "\n";
  }
  return out;
}

}  // namespace quorvex::update::testing
