/*
 * Checks both stores against FakeCredentials. Its Items map shows each entry under
 * "service:account", and FailWith makes every call return a given error.
 */
#include "secret/secret.h"

#include <gtest/gtest.h>

#include "platform/fake/credentials.h"

namespace quorvex::secret {
namespace {

using platform::fake::FakeCredentials;

TEST(RefreshTokenStore, SavesLoadsAndClears) {
  FakeCredentials credentials;
  RefreshTokenStore tokens(credentials);
  EXPECT_EQ(tokens.Load().value(), "");
  EXPECT_TRUE(tokens.Clear());

  ASSERT_TRUE(tokens.Save("rt-1"));
  ASSERT_TRUE(tokens.Save("rt-2"));
  EXPECT_EQ(tokens.Load().value(), "rt-2");
  // The second save replaced the first, leaving a single entry.
  EXPECT_EQ(credentials.Items(),
            (std::map<std::string, std::string>{{"Quorvex Toolkit:refresh_token", "rt-2"}}));

  ASSERT_TRUE(tokens.Clear());
  EXPECT_EQ(tokens.Load().value(), "");
  EXPECT_TRUE(credentials.Items().empty());
}

TEST(RefreshTokenStore, PassesStoreFailuresOn) {
  FakeCredentials credentials;
  const core::Error unreachable("credential store: no Secret Service");
  credentials.FailWith(unreachable);
  RefreshTokenStore tokens(credentials);
  // Only not-found is absorbed. Any other store error reaches the caller of Load, Save and Clear
  // unchanged.
  EXPECT_TRUE(tokens.Load().error().Is(unreachable));
  EXPECT_TRUE(tokens.Save("rt").error().Is(unreachable));
  EXPECT_TRUE(tokens.Clear().error().Is(unreachable));
}

TEST(Credentials, RefusesValuesAboveTheLimit) {
  FakeCredentials credentials;
  RefreshTokenStore tokens(credentials);
  // The limit is inclusive: exactly kMaxCredentialSize bytes are kept. One byte more is refused,
  // with both sizes in the text, and the stored value stays as it was.
  ASSERT_TRUE(tokens.Save(std::string(platform::kMaxCredentialSize, 't')));
  auto tooLong = tokens.Save(std::string(platform::kMaxCredentialSize + 1, 'u'));
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().Text(),
            "credential Quorvex Toolkit:refresh_token: value of 2561 bytes exceeds 2560 bytes");
  EXPECT_EQ(tokens.Load().value(), std::string(platform::kMaxCredentialSize, 't'));
}

TEST(BackupKeyStore, KeepsTheKeyAsBase64) {
  FakeCredentials credentials;
  BackupKeyStore keys(credentials);
  EXPECT_EQ(keys.Load().value(), std::nullopt);

  std::string key(32, '\0');
  for (int i = 0; i < 32; ++i) key[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(keys.Save(key));
  const std::string stored = credentials.Items().at("Quorvex Toolkit:backup_key");
  // 32 bytes leave a 2-byte remainder, so the 44-character Base64 ends in one padding '='.
  EXPECT_EQ(stored.size(), 44u);
  EXPECT_EQ(stored.back(), '=');
  EXPECT_EQ(keys.Load().value(), key);
}

TEST(BackupKeyStore, RefusesAValueThatIsNotBase64) {
  FakeCredentials credentials;
  ASSERT_TRUE(credentials.Write(kService, kBackupKeyAccount, "not base64!"));
  auto key = BackupKeyStore(credentials).Load();
  ASSERT_FALSE(key);
  // Decoding stops at the space after "not", the fourth byte, which is byte 3 counting from 0.
  EXPECT_EQ(key.error().Text(), "illegal base64 data at input byte 3");
}

}  // namespace
}  // namespace quorvex::secret
