/*
 * Turns failures from the account, network and core layers into the shared codes of kCodes. Code
 * builds an error whose text is a code that is checked at compile time. The named constants are
 * made once at static initialization, so callers can compare results with them by identity through
 * Is. UIError, KeyActionError and UsageError each test the incoming error in a fixed order and
 * return on the first match. UsageError handles only a relay 404 itself and hands everything else
 * to UIError.
 */
#include "services/errors.h"

#include <string>

#include "account/client.h"
#include "account/loopback.h"
#include "account/session.h"
#include "core/context.h"
#include "netx/errors.h"

namespace quorvex::services {
namespace {

// What follows a network failure's text.
constexpr CodeName kNetwork("network");

}  // namespace

// CodeName's consteval constructor rejects any literal missing from kCodes, so Code("key_gone")
// builds only because "key_gone" is listed. A code that is not listed stops the build rather than
// failing at run time.
core::Error Code(CodeName code) { return core::Error(std::string(code.Text())); }

// These constants are the exact values the mappers return, so a result such as UIError's for a
// sign-in failure satisfies Is(ErrNeedLogin).
const core::Error ErrNeedLogin = Code("need_login");
const core::Error ErrUsageUnavailable = Code("usage_unavailable");
const core::Error ErrNoChatModel = Code("no_chat_model");
const core::Error ErrChanged = Code("changed");
const core::Error ErrStale = Code("stale");
const core::Error ErrDenied = Code("denied");
const core::Error ErrTimeout = Code("timeout");
const core::Error ErrCanceled = Code("canceled");
const core::Error ErrDesktopShortcutExists = Code("desktop_shortcut_exists");
const core::Error ErrUninstallBackupFailed = Code("uninstall_backup_failed");
const core::Error ErrCherryKeyExposed = Code("cherry_key_exposed");
const core::Error ErrUnfinishedApply = Code("unfinished_apply");
const core::Error ErrClaudeDesktopInUse = Code("claude_desktop_in_use");
// Codes containing spaces are the technical texts of kCodes and pass the same compile-time check.
const core::Error ErrUnknownAgent = Code("unknown agent");
const core::Error ErrKeyNotFound = Code("key not found");
const core::Error ErrFolderNotFound = Code("folder not found");
const core::Error ErrNotInstalled = Code("not installed");
const core::Error ErrAppNotRunning = Code("application not running");
const core::Error ErrNoApp = Code("no app");

core::Error UIError(const core::Error& err) {
  // The order is deliberate: cancellation is tested before netx::IsNetwork, so an error that joins
  // a refused connection with ErrCanceled maps to "canceled", not to the network form.
  if (err.Is(account::ErrSignInRequired)) return ErrNeedLogin;
  if (err.Is(account::ErrAuthorizationDenied)) return ErrDenied;
  if (err.Is(core::ErrDeadlineExceeded)) return ErrTimeout;
  if (err.Is(core::ErrCanceled)) return ErrCanceled;
  if (netx::IsNetwork(err)) {
    // The new error is built from the text alone, so it carries no cause and IsNetwork is false on
    // it. A failure whose text is T becomes "T: network".
    return core::Error(err.Text() + ": " + std::string(kNetwork.Text()));
  }
  // Anything unmatched is returned as it is, so its identity and causes are kept.
  return err;
}

core::Error KeyActionError(const core::Error& err) {
  struct ReasonCode {
    std::string_view reason;
    CodeName code;
  };
  // Reasons must match exactly and are tried in this order. Different reasons may share one code,
  // for example both group reasons give "key_group_changed".
  static constexpr ReasonCode kReasons[] = {
      {"API_KEY_EXISTS", "key_exists"},
      {"GROUP_NOT_FOUND", "key_group_changed"},
      {"GROUP_NOT_ALLOWED", "key_group_changed"},
      {"API_KEY_NOT_FOUND", "key_gone"},
      {"API_KEY_TOO_SHORT", "key_invalid"},
      {"API_KEY_INVALID_CHARS", "key_invalid"},
      {"API_KEY_COUNT_EXCEEDED", "key_count_limit"},
  };
  // Only sign-in is checked before the relay's answer. Deadlines, cancellations and network
  // failures are not mapped here and end as "key_request_failed".
  if (err.Is(account::ErrSignInRequired)) return ErrNeedLogin;
  // As also finds an APIError wrapped with %w, so "create: …" around an API_KEY_EXISTS refusal
  // still gives "key_exists".
  if (const auto* api = err.As<account::APIError>()) {
    for (const auto& [reason, code] : kReasons) {
      if (api->Reason == reason) return Code(code);
    }
    // The status is used only after no reason has matched, so a 404 carrying API_KEY_EXISTS stays
    // "key_exists".
    if (api->Status == 404 || api->Status == 405) return Code("key_create_unavailable");
    if (api->Status == 429) return Code("key_throttled");
  }
  // This is also where every error that is not an APIError ends up.
  return Code("key_request_failed");
}

core::Error UsageError(const core::Error& err) {
  // The 404 wins whatever the reason is, so a 404 with API_KEY_NOT_FOUND is "usage_unavailable",
  // not "key_gone".
  if (const auto* api = err.As<account::APIError>(); api && api->Status == 404) {
    return ErrUsageUnavailable;
  }
  return UIError(err);
}

}  // namespace quorvex::services
