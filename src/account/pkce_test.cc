/*
 * Checks NewPKCE against a known vector by scripting its random bytes, runs PairCode over every
 * byte value, and checks the escaping and member order of AuthorizeURL.
 */
#include "account/pkce.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvex::account {
namespace {

// Hands out the given bytes in order.
class ScriptedRandom final : public core::Random {
 public:
  explicit ScriptedRandom(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  // `at` throws once the script runs out. A change in how many bytes NewPKCE draws, or in their
  // order, therefore shows up as a failure.
  void Fill(std::span<std::uint8_t> out) override {
    for (auto& b : out) b = bytes_.at(next_++);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t next_ = 0;
};

TEST(PKCE, MatchesTheTestVectorOfRFC7636) {
  std::vector<std::uint8_t> bytes = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                     125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                     191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
  // Edge values of the 31-character alphabet: 0, 1, 2 give "ABC", 30 gives '9', 31 wraps to 'A',
  // and 255 % 31 = 7 gives 'H'. Together that is "ABC-9AH".
  const std::vector<std::uint8_t> pair = {0, 1, 2, 30, 31, 255};
  bytes.insert(bytes.end(), pair.begin(), pair.end());
  // Sixteen equal bytes encode to 22 characters without padding: five groups of three repeat one
  // four-character pattern, and the last byte adds two more.
  bytes.insert(bytes.end(), 16, 0xfb);
  ScriptedRandom random(bytes);

  const PKCE p = NewPKCE(random);
  EXPECT_EQ(p.verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(p.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(p.pair, "ABC-9AH");
  EXPECT_EQ(p.state, "-_v7-_v7-_v7-_v7-_v7-w");
}

TEST(PKCE, PairCodesUseOnlyUnmistakableCharacters) {
  std::string all;
  // Steps of six up to 252 cover all 256 byte values. The last group's 256 and 257 wrap to 0 and 1
  // as char.
  for (int b = 0; b < 256; b += 6) {
    const std::string six = {char(b),     char(b + 1), char(b + 2),
                             char(b + 3), char(b + 4), char(b + 5)};
    const std::string code = PairCode(six);
    ASSERT_EQ(code.size(), 7u);
    EXPECT_EQ(code[3], '-');
    all += code.substr(0, 3) + code.substr(4);
  }
  // '-' is in the searched set, so a dash anywhere but position 3 would also fail.
  EXPECT_EQ(all.find_first_of("ILO01-"), std::string::npos) << all;
}

TEST(PKCE, TheAuthorizeAddressCarriesEveryMemberFormEscapedInByteOrder) {
  const PKCE p{.verifier = "v", .challenge = "ch_al-lenge", .state = "st+ate", .pair = "ABC-DEF"};
  // Spaces become '+', while "'", '&', ':', '/' and '+' become percent escapes. '-' and '_' in the
  // challenge pass unchanged.
  EXPECT_EQ(AuthorizeURL("https://web.test", p, "Jo's PC & co", "http://127.0.0.1:5555/callback"),
            "https://web.test/toolkit/authorize?code_challenge=ch_al-lenge"
            "&code_challenge_method=S256&device=Jo%27s+PC+%26+co&pair=ABC-DEF"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%2Fcallback&state=st%2Bate");
  EXPECT_NE(AuthorizeURL("https://web.test", p, "", "r").find("&device=&pair="), std::string::npos)
      << "an empty device name is still sent";
}

}  // namespace
}  // namespace quorvex::account
