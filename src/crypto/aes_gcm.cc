/*
 * Seals and opens data with AES-256-GCM through OpenSSL's EVP calls. Both directions check the key
 * and nonce sizes and that each length fits OpenSSL's int. Begin then returns a context keyed with
 * the nonce and fed the additional data. Seal encrypts and appends the 16-byte tag; Open splits
 * the tag off, gives it to OpenSSL before the final call, and reports any mismatch as
 * ErrAuthentication.
 */
#include "crypto/aes_gcm.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "core/format.h"

namespace quorvex::crypto {

// One shared error value, so callers can detect a failed authentication with Is instead of
// matching its text.
const core::Error ErrAuthentication("cipher: message authentication failed");

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The key is checked first, so a call with both sizes wrong reports only the key.
core::Status CheckSizes(std::string_view key, std::string_view nonce) {
  if (key.size() != kAesKeySize)
    return std::unexpected(core::Errorf("cipher: key has %d bytes", key.size()));
  if (nonce.size() != kGcmNonceSize) {
    return std::unexpected(core::Errorf("cipher: nonce has %d bytes", nonce.size()));
  }
  return core::Ok();
}

// OpenSSL counts lengths in int; configuration files never come near that.
core::Status CheckLength(std::string_view data) {
  if (data.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(core::Error("cipher: message too large"));
  }
  return core::Ok();
}

core::Error OpenSSLFailure(std::string_view step) {
  return core::Errorf("cipher: %s failed", step);
}

// A context set up for AES-256-GCM with the key, nonce and additional data.
core::Result<CipherContext> Begin(bool encrypt, std::string_view key, std::string_view nonce,
                                  std::string_view additional) {
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return std::unexpected(OpenSSLFailure("context"));
  // The encrypt and decrypt functions share signatures, so the direction only picks which one to
  // call.
  const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  if (init(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(nonce)) != 1) {
    return std::unexpected(OpenSSLFailure("init"));
  }
  int ignored = 0;
  const auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  // Additional data goes in as an update with no output buffer, so it is authenticated but not
  // encrypted; the int cast relies on the caller having run CheckLength on it.
  if (!additional.empty() && update(ctx.get(), nullptr, &ignored, Bytes(additional),
                                    static_cast<int>(additional.size())) != 1) {
    return std::unexpected(OpenSSLFailure("additional data"));
  }
  return ctx;
}

}  // namespace

core::Result<std::string> Seal(std::string_view key, std::string_view nonce, std::string_view plain,
                               std::string_view additional) {
  if (auto ok = CheckSizes(key, nonce); !ok) return std::unexpected(ok.error());
  if (auto ok = CheckLength(plain); !ok) return std::unexpected(ok.error());
  if (auto ok = CheckLength(additional); !ok) return std::unexpected(ok.error());
  auto ctx = Begin(true, key, nonce, additional);
  if (!ctx) return std::unexpected(ctx.error());
  // The buffer holds the ciphertext, as long as the plain text, followed by the tag: 17 plain
  // bytes give 33.
  std::string out(plain.size() + kGcmTagSize, '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  if (!plain.empty() && EVP_EncryptUpdate(ctx->get(), dst, &written, Bytes(plain),
                                          static_cast<int>(plain.size())) != 1) {
    return std::unexpected(OpenSSLFailure("encrypt"));
  }
  int final = 0;
  // The tag can only be read after the final call, and it is written right after the ciphertext.
  if (EVP_EncryptFinal_ex(ctx->get(), dst + written, &final) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, dst + plain.size()) != 1) {
    return std::unexpected(OpenSSLFailure("finish"));
  }
  return out;
}

core::Result<std::string> Open(std::string_view key, std::string_view nonce,
                               std::string_view sealed, std::string_view additional) {
  if (auto ok = CheckSizes(key, nonce); !ok) return std::unexpected(ok.error());
  // Input too short to hold a tag fails as an authentication error, like any altered input, not as
  // a size error.
  if (sealed.size() < kGcmTagSize) return std::unexpected(ErrAuthentication);
  if (auto ok = CheckLength(sealed); !ok) return std::unexpected(ok.error());
  if (auto ok = CheckLength(additional); !ok) return std::unexpected(ok.error());
  auto ctx = Begin(false, key, nonce, additional);
  if (!ctx) return std::unexpected(ctx.error());
  const std::string_view cipher = sealed.substr(0, sealed.size() - kGcmTagSize);
  // A copy, since the control call takes a writable pointer.
  std::string tag(sealed.substr(cipher.size()));
  std::string out(cipher.size(), '\0');
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  if (!cipher.empty() && EVP_DecryptUpdate(ctx->get(), dst, &written, Bytes(cipher),
                                           static_cast<int>(cipher.size())) != 1) {
    return std::unexpected(OpenSSLFailure("decrypt"));
  }
  // The expected tag must be set before the final call, which is where OpenSSL compares it.
  if (EVP_CIPHER_CTX_ctrl(ctx->get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag.data()) != 1) {
    return std::unexpected(OpenSSLFailure("tag"));
  }
  int final = 0;
  // Nothing of the plain text leaves this function unless the tag matched.
  if (EVP_DecryptFinal_ex(ctx->get(), dst + written, &final) != 1) {
    return std::unexpected(ErrAuthentication);
  }
  return out;
}

}  // namespace quorvex::crypto
