// The error codes and texts that cross from the services to the user interface, and the three
// functions that turn a component's failure into a shared code. Only an error's text crosses;
// the single values below let the core compare codes by identity before that.
#pragma once

#include <algorithm>
#include <iterator>
#include <string_view>

#include "core/error.h"

namespace quorvex::services {

// Every code the services send, and the technical texts the page may tell apart: a failure's
// whole text, or what follows its last ": ". contract.json lists the same ("codes"), which the
// page holds what it tells apart to.
inline constexpr std::string_view kCodes[] = {
    // Shared by any call; "network" marks a network failure's text.
    "need_login", "usage_unavailable", "no_chat_model", "changed", "stale", "denied", "timeout",
    "canceled", "network",
    // Key actions.
    "key_exists", "key_group_changed", "key_gone", "key_invalid", "key_count_limit",
    "key_create_unavailable", "key_throttled", "key_request_failed",
    // Agents, shortcuts and the desktop upgrades; the ChatGPT desktop upgrade's two are the
    // install room's, passed on as they are.
    "desktop_shortcut_exists", "uninstall_backup_failed", "cherry_key_exposed", "unfinished_apply",
    "claude_desktop_in_use", "chatgpt_desktop_in_use", "chatgpt_registration_pending",
    // Technical texts.
    "unknown agent", "key not found", "folder not found", "not installed",
    "application not running", "no app"};

// A code of kCodes, checked when the program is compiled: a code the list misses does not build.
class CodeName {
 public:
  consteval CodeName(const char* text) : text_(text) {  // NOLINT(google-explicit-constructor)
    if (std::ranges::find(kCodes, text_) == std::end(kCodes)) throw "not a code of kCodes";
  }
  constexpr std::string_view Text() const { return text_; }

 private:
  std::string_view text_;
};

// Codes made once and compared by identity.
extern const core::Error ErrNeedLogin;              // "need_login"
extern const core::Error ErrUsageUnavailable;       // "usage_unavailable"
extern const core::Error ErrNoChatModel;            // "no_chat_model"
extern const core::Error ErrChanged;                // "changed"
extern const core::Error ErrStale;                  // "stale"
extern const core::Error ErrDenied;                 // "denied"
extern const core::Error ErrTimeout;                // "timeout"
extern const core::Error ErrCanceled;               // "canceled"
extern const core::Error ErrDesktopShortcutExists;  // "desktop_shortcut_exists"
extern const core::Error ErrUninstallBackupFailed;  // "uninstall_backup_failed"
// Cherry Studio's import link would show the key to other local users; nothing was opened.
extern const core::Error ErrCherryKeyExposed;  // "cherry_key_exposed"
// An apply cut short earlier cannot be put right yet, so no other apply runs: the encoded
// UnfinishedApplyNotice (agents_records.h), then this code
// ('{"clients":[{"id":"codex","name":"Codex"}],"folder":"…","reason":"…"}: unfinished_apply').
extern const core::Error ErrUnfinishedApply;  // "unfinished_apply"
// The Claude desktop application stayed open, so it was not upgraded.
extern const core::Error ErrClaudeDesktopInUse;  // "claude_desktop_in_use"

// Technical texts: a client id no adapter has, a key id the account lacks, a launch folder that
// is none, a client without its command-line tool, and the shell's absence.
extern const core::Error ErrUnknownAgent;    // "unknown agent"
extern const core::Error ErrKeyNotFound;     // "key not found"
extern const core::Error ErrFolderNotFound;  // "folder not found"
extern const core::Error ErrNotInstalled;    // "not installed"
extern const core::Error ErrAppNotRunning;   // "application not running"
extern const core::Error ErrNoApp;           // "no app"

// Every other code: a new error whose whole text is the code.
core::Error Code(CodeName code);

// Sign-in, overview, key lookups and install paths: sign-in required, denied, deadline and
// cancellation become their codes (in that order, so a cancellation that also looks like a
// network failure is "canceled"), a network failure its text with ": network", anything else
// passes unchanged.
core::Error UIError(const core::Error& err);
// Key actions: sign-in required, then the relay's reason, then its status; everything else,
// cancellations included, "key_request_failed".
core::Error KeyActionError(const core::Error& err);
// Usage reads: a 404 from the relay is "usage_unavailable", else as UIError.
core::Error UsageError(const core::Error& err);

// The same over results, for the methods' return statements.
template <class T>
core::Result<T> MapError(core::Result<T> result, core::Error (*mapper)(const core::Error&)) {
  if (!result) return std::unexpected(mapper(result.error()));
  return result;
}

}  // namespace quorvex::services
