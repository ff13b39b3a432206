// SHA-256 digests: the raw 32 bytes and the lowercase hexadecimal form used for content hashes
// throughout the program.
#pragma once

#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace quorvex::crypto {

inline constexpr std::size_t kSha256Size = 32;

// The 32-byte digest of `data`.
std::string Sha256(std::string_view data);
// The digest as 64 lowercase hexadecimal characters.
std::string Sha256Hex(std::string_view data);

// A digest of bytes that arrive in pieces, such as a download streamed to disk.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void Update(std::string_view data);
  // The 32-byte digest of everything given so far; call it once.
  std::string Final();

 private:
  ::evp_md_ctx_st* ctx_;
};

}  // namespace quorvex::crypto
