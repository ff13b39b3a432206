#include "services/errors.h"

#include <array>
#include <string>
#include <utility>

#include "account/client.h"
#include "account/loopback.h"
#include "account/session.h"
#include "core/context.h"
#include "netx/errors.h"

namespace quorvex::services {

const core::Error ErrNeedLogin("need_login");
const core::Error ErrUsageUnavailable("usage_unavailable");
const core::Error ErrNoChatModel("no_chat_model");
const core::Error ErrChanged("changed");
const core::Error ErrStale("stale");
const core::Error ErrDenied("denied");
const core::Error ErrTimeout("timeout");
const core::Error ErrCanceled("canceled");
const core::Error ErrUnknownAgent("unknown agent");
const core::Error ErrDesktopShortcutExists("desktop_shortcut_exists");
const core::Error ErrUninstallBackupFailed("uninstall_backup_failed");
const core::Error ErrCherryKeyExposed("cherry_key_exposed");
const core::Error ErrUnfinishedApply("unfinished_apply");
const core::Error ErrAppNotRunning("application not running");
const core::Error ErrNoApp("no app");

core::Error Code(std::string_view code) { return core::Error(std::string(code)); }

core::Error UIError(const core::Error& err) {
  if (err.Is(account::ErrSignInRequired)) return ErrNeedLogin;
  if (err.Is(account::ErrAuthorizationDenied)) return ErrDenied;
  if (err.Is(core::ErrDeadlineExceeded)) return ErrTimeout;
  if (err.Is(core::ErrCanceled)) return ErrCanceled;
  if (netx::IsNetwork(err)) return core::Error(err.Text() + ": network");
  return err;
}

core::Error KeyActionError(const core::Error& err) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kReasons{{
      {"API_KEY_EXISTS", "key_exists"},
      {"GROUP_NOT_FOUND", "key_group_changed"},
      {"GROUP_NOT_ALLOWED", "key_group_changed"},
      {"API_KEY_NOT_FOUND", "key_gone"},
      {"API_KEY_TOO_SHORT", "key_invalid"},
      {"API_KEY_INVALID_CHARS", "key_invalid"},
      {"API_KEY_COUNT_EXCEEDED", "key_count_limit"},
  }};
  if (err.Is(account::ErrSignInRequired)) return ErrNeedLogin;
  if (const auto* api = err.As<account::APIError>()) {
    for (const auto& [reason, code] : kReasons) {
      if (api->Reason == reason) return Code(code);
    }
    if (api->Status == 404 || api->Status == 405) return Code("key_create_unavailable");
    if (api->Status == 429) return Code("key_throttled");
  }
  return Code("key_request_failed");
}

core::Error UsageError(const core::Error& err) {
  if (const auto* api = err.As<account::APIError>(); api && api->Status == 404) {
    return ErrUsageUnavailable;
  }
  return UIError(err);
}

}  // namespace quorvex::services
