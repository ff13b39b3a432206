/*
 * Exercises read, write, overwrite, delete and the size limit against the system's store. A fresh
 * random service name keeps runs from meeting each other's entries.
 */
#include "platform/credentials.h"

#include <gtest/gtest.h>

#include "core/random.h"

namespace quorvex::platform {
namespace {

// The Credential Manager as the system provides it (Wine's in the tests), under a service of
// the test's own.
TEST(WindowsCredentialsTest, SecretsRoundTripAndMissingOnesAreTold) {
  const std::string service = "Quorvex Toolkit Test " + core::SystemRandom().Hex(6);
  Credentials& store = SystemCredentials();
  auto missing = store.Read(service, "refresh_token");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrCredentialNotFound));
  EXPECT_TRUE(store.Delete(service, "refresh_token").error().Is(ErrCredentialNotFound));

  // The explicit length of 12 keeps the embedded NUL and the bytes after it, so the round trip
  // proves binary secrets survive.
  const std::string secret("rt-\xe5\xbc\xa0\0bytes", 12);
  ASSERT_TRUE(store.Write(service, "refresh_token", secret));
  EXPECT_EQ(store.Read(service, "refresh_token").value(), secret);
  ASSERT_TRUE(store.Write(service, "refresh_token", "second"));
  EXPECT_EQ(store.Read(service, "refresh_token").value(), "second");
  EXPECT_TRUE(store.Read(service, "backup_key").error().Is(ErrCredentialNotFound));

  // A secret one byte over kMaxCredentialSize is refused, while one of exactly that size is stored
  // and read back in full.
  EXPECT_FALSE(store.Write(service, "big", std::string(kMaxCredentialSize + 1, 'x')));
  ASSERT_TRUE(store.Write(service, "big", std::string(kMaxCredentialSize, 'x')));
  EXPECT_EQ(store.Read(service, "big")->size(), kMaxCredentialSize);

  // The deletes also clean up, so no entries remain after the run.
  ASSERT_TRUE(store.Delete(service, "refresh_token"));
  ASSERT_TRUE(store.Delete(service, "big"));
  EXPECT_TRUE(store.Read(service, "refresh_token").error().Is(ErrCredentialNotFound));
}

}  // namespace
}  // namespace quorvex::platform
