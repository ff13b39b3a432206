// The Secret Service (GNOME Keyring, KWallet and others) through libsecret. Each secret is one
// item of the default collection, found by its "service" and "account" attributes.
#include "platform/credentials.h"

#include <libsecret/secret.h>

#include <memory>
#include <mutex>

#include "core/format.h"

namespace quorvex::platform {
namespace {

const SecretSchema* Schema() {
  // Matched by attributes alone, so that an item survives a change of the schema's name.
  static const SecretSchema schema = {
      "org.quorvex.Toolkit.Credential",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
  };
  return &schema;
}

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

core::Error StoreError(std::string_view operation, std::string_view label, const GError* e) {
  return core::Errorf("credential store: %s %s: %s", operation, label,
                      e && e->message ? e->message : "unknown error");
}

class SecretServiceCredentials final : public Credentials {
 public:
  core::Result<std::string> Read(std::string_view service, std::string_view account) override {
    const std::string s(service), a(account);
    std::lock_guard lock(mu_);
    GError* raw = nullptr;
    ValuePtr value(secret_password_lookup_binary_sync(Schema(), nullptr, &raw, "service", s.c_str(),
                                                      "account", a.c_str(), nullptr));
    ErrorPtr error(raw);
    if (error) return std::unexpected(StoreError("read", Label(s, a), error.get()));
    if (!value) return std::unexpected(ErrCredentialNotFound);
    gsize size = 0;
    const gchar* data = secret_value_get(value.get(), &size);
    return std::string(data, size);
  }

  core::Status Delete(std::string_view service, std::string_view account) override {
    const std::string s(service), a(account);
    std::lock_guard lock(mu_);
    GError* raw = nullptr;
    const gboolean removed = secret_password_clear_sync(Schema(), nullptr, &raw, "service",
                                                        s.c_str(), "account", a.c_str(), nullptr);
    ErrorPtr error(raw);
    if (error) return std::unexpected(StoreError("delete", Label(s, a), error.get()));
    if (!removed) return std::unexpected(ErrCredentialNotFound);
    return core::Ok();
  }

 protected:
  core::Status Store(std::string_view service, std::string_view account,
                     std::string_view secret) override {
    const std::string s(service), a(account), label = Label(service, account);
    std::lock_guard lock(mu_);
    ValuePtr value(
        secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    GError* raw = nullptr;
    const gboolean stored = secret_password_store_binary_sync(
        Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw, "service",
        s.c_str(), "account", a.c_str(), nullptr);
    ErrorPtr error(raw);
    if (error || !stored) return std::unexpected(StoreError("write", label, error.get()));
    return core::Ok();
  }

 private:
  // libsecret's synchronous calls each run a private main loop; one at a time keeps them from
  // racing over the shared connection to the service.
  std::mutex mu_;
};

}  // namespace

Credentials& SystemCredentials() {
  static auto* credentials = new SecretServiceCredentials();
  return *credentials;
}

}  // namespace quorvex::platform
