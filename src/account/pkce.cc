/*
 * Builds the values of one browser sign-in from a random source: a verifier with its SHA-256
 * challenge, a pairing code and a state. It then puts them with the device name and redirect
 * address into the relay's authorize address. NewPKCE draws 32, 6 and 16 bytes in that order, and
 * scripted tests rely on that order.
 */
#include "account/pkce.h"

#include "crypto/base64.h"
#include "crypto/random.h"
#include "crypto/sha256.h"
#include "netx/url.h"

namespace quorvex::account {
namespace {

// 31 characters, so each byte picks index byte % 31. For example, 255 gives index 7, which is 'H'.
constexpr std::string_view kPairAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";

}  // namespace

std::string PKCEChallenge(std::string_view verifier) {
  return crypto::Base64URLEncode(crypto::Sha256(verifier));
}

std::string PairCode(std::string_view sixBytes) {
  std::string pair;
  for (const char c : sixBytes) {
    // The dash goes in only when exactly three characters are written, so longer input still gets
    // a single dash. Empty input gives an empty code.
    if (pair.size() == 3) pair += '-';
    pair += kPairAlphabet[static_cast<unsigned char>(c) % kPairAlphabet.size()];
  }
  return pair;
}

PKCE NewPKCE(core::Random& random) {
  PKCE p;
  p.verifier = crypto::Base64URLEncode(crypto::RandomBytes(32, random));
  p.challenge = PKCEChallenge(p.verifier);
  p.pair = PairCode(crypto::RandomBytes(6, random));
  p.state = crypto::Base64URLEncode(crypto::RandomBytes(16, random));
  return p;
}

std::string AuthorizeURL(std::string_view webOrigin, const PKCE& pkce, std::string_view device,
                         std::string_view redirect) {
  // The query members are listed in byte order of their names. An empty device name is still sent.
  return std::string(webOrigin) + "/toolkit/authorize?" +
         netx::EncodeQuery({{"code_challenge", pkce.challenge},
                            {"code_challenge_method", "S256"},
                            {"device", std::string(device)},
                            {"pair", pkce.pair},
                            {"redirect_uri", std::string(redirect)},
                            {"state", pkce.state}});
}

}  // namespace quorvex::account
