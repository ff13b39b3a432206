// The values of one browser sign-in: the proof key (PKCE, method S256), the state that ties the
// callback to this sign-in, the pairing code the user compares on the relay's page, and the
// address of the relay's authorize page that carries them.
#pragma once

#include <string>
#include <string_view>

#include "core/random.h"

namespace quorvex::account {

struct PKCE {
  std::string verifier;   // 32 random bytes, URL-safe Base64 without padding
  std::string challenge;  // SHA-256 of the verifier, URL-safe Base64 without padding
  std::string state;      // 16 random bytes, URL-safe Base64 without padding
  std::string pair;       // "ABC-DEF"
};

// Fresh values from `random` (the system's secure source in the program).
PKCE NewPKCE(core::Random& random);

// The S256 challenge of a verifier.
std::string PKCEChallenge(std::string_view verifier);

// Six random bytes as the pairing code: each byte picks a letter or digit that cannot be
// mistaken for another (no I, L, O, 0 or 1), with a "-" after the third.
std::string PairCode(std::string_view sixBytes);

// The relay's authorize page for this sign-in, its query members in byte order.
std::string AuthorizeURL(std::string_view webOrigin, const PKCE& pkce, std::string_view device,
                         std::string_view redirect);

}  // namespace quorvex::account
