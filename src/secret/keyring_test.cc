// Both credential entries against a real Secret Service; run by with_keyring.sh inside a
// private session with an unlocked GNOME Keyring.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "secret/secret.h"

namespace quorvex::secret {
namespace {

struct Item {
  std::string label, service, account;
};

// Every item of the keyring that carries our service attribute.
std::vector<Item> ItemsOfService() {
  // The query holds only the service attribute, so the search returns the entries of every account
  // under that service. SECRET_SEARCH_ALL asks for all matches, not just the first.
  GHashTable* query = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(query, const_cast<char*>("service"), const_cast<char*>("Quorvex Toolkit"));
  GError* error = nullptr;
  GList* found = secret_password_searchv_sync(nullptr, query, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(query);
  // A search error fails the test, but the function still walks whatever list came back and
  // returns the items found.
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  if (error) g_error_free(error);
  std::vector<Item> items;
  for (GList* l = found; l; l = l->next) {
    auto* item = SECRET_RETRIEVABLE(l->data);
    gchar* label = secret_retrievable_get_label(item);
    GHashTable* attributes = secret_retrievable_get_attributes(item);
    // Label, service and account are copied into std::string before the label and the attribute
    // table are released below.
    items.push_back({label, static_cast<const char*>(g_hash_table_lookup(attributes, "service")),
                     static_cast<const char*>(g_hash_table_lookup(attributes, "account"))});
    g_free(label);
    g_hash_table_unref(attributes);
  }
  g_list_free_full(found, g_object_unref);
  return items;
}

TEST(SystemKeyring, KeepsTheRefreshTokenAndTheBackupKey) {
  auto& credentials = platform::SystemCredentials();
  RefreshTokenStore tokens(credentials);
  BackupKeyStore keys(credentials);

  auto first = tokens.Load();
  ASSERT_TRUE(first) << "the Secret Service is unreachable: " << first.error().Text();
  ASSERT_EQ(*first, "") << "the keyring must start empty";
  ASSERT_TRUE(tokens.Clear()) << "clearing a missing token is no error";
  ASSERT_EQ(keys.Load().value(), std::nullopt);
  // Below the stores, deleting an absent entry is still an error; only the stores turn it into
  // success or nothing.
  auto missing = credentials.Delete(kService, kRefreshTokenAccount);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(platform::ErrCredentialNotFound));

  auto saved = tokens.Save("rt-first");
  ASSERT_TRUE(saved) << saved.error().Text();
  ASSERT_TRUE(tokens.Save("rt-second"));
  EXPECT_EQ(tokens.Load().value(), "rt-second");

  std::string key(32, '\0');
  for (int i = 0; i < 32; ++i) key[i] = static_cast<char>(255 - i);
  ASSERT_TRUE(keys.Save(key));
  EXPECT_EQ(keys.Load().value(), key);
  // The 32 bytes are stored as Base64. Ten full groups of 3 bytes give 40 characters, and the last
  // 2 bytes one more group of 4, so 44.
  EXPECT_EQ(credentials.Read(kService, kBackupKeyAccount).value().size(), 44u);

  auto items = ItemsOfService();
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.account < b.account; });
  // Two saves of the token and one of the key leave two items, so a save replaces the entry for
  // its account. Sorting by account puts backup_key first.
  ASSERT_EQ(items.size(), 2u) << "one item per account, replaced rather than added";
  EXPECT_EQ(items[0].label, "Quorvex Toolkit:backup_key");
  EXPECT_EQ(items[0].account, "backup_key");
  EXPECT_EQ(items[1].label, "Quorvex Toolkit:refresh_token");
  EXPECT_EQ(items[1].service, "Quorvex Toolkit");

  // A value one byte over kMaxCredentialSize is refused, and the earlier token is still read back.
  EXPECT_FALSE(tokens.Save(std::string(platform::kMaxCredentialSize + 1, 'x')));
  EXPECT_EQ(tokens.Load().value(), "rt-second");

  ASSERT_TRUE(tokens.Clear());
  EXPECT_EQ(tokens.Load().value(), "");
  EXPECT_EQ(keys.Load().value(), key) << "clearing the token leaves the key";
  ASSERT_TRUE(credentials.Delete(kService, kBackupKeyAccount));
  EXPECT_TRUE(ItemsOfService().empty());
}

}  // namespace
}  // namespace quorvex::secret
