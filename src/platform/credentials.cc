/*
 * Size check shared by every store before the platform's own Store, and the label a store shows.
 */
#include "platform/credentials.h"

#include "core/format.h"

namespace quorvex::platform {

const core::Error ErrCredentialNotFound("credential not found");

core::Status Credentials::Write(std::string_view service, std::string_view account,
                                std::string_view secret) {
  // 2560 bytes pass; 2561 are refused before Store is ever called.
  if (secret.size() > kMaxCredentialSize) {
    return std::unexpected(core::Errorf("credential %s: value of %d bytes exceeds %d bytes",
                                        Label(service, account), secret.size(),
                                        kMaxCredentialSize));
  }
  return Store(service, account, secret);
}

std::string Credentials::Label(std::string_view service, std::string_view account) {
  return std::string(service) + ":" + std::string(account);
}

}  // namespace quorvex::platform
