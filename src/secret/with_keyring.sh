#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked GNOME Keyring whose home and
# runtime folders are temporary, so the credential-store test never touches a real keyring.
# Fails loudly when the keyring cannot be started: that test is never skipped.
set -euo pipefail

fail() {
  echo "with_keyring: $*" >&2
  exit 1
}

(($#)) || fail "usage: with_keyring.sh COMMAND [ARGS...]"
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup installs dbus and gnome-keyring)"
done

if [[ "${WITH_KEYRING_SESSION:-}" != 1 ]]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/home" "$scratch/run"
  chmod 700 "$scratch/run"
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" \
    XDG_DATA_HOME="$scratch/home/.local/share" XDG_CONFIG_HOME="$scratch/home/.config" \
    WITH_KEYRING_SESSION=1 dbus-run-session -- "$0" "$@" || status=$?
  exit "$status"
fi

# Inside the session: start the keyring in the foreground so that its id is known, unlocking
# (and on this first start creating) the login collection with a throwaway password.
log="$XDG_RUNTIME_DIR/gnome-keyring.log"
printf '%s' "keyring-test-password" |
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$log" 2>&1 &
daemon=$!
trap 'kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true' EXIT

ready=
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q "boolean true"; then
    ready=1
    break
  fi
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$ready" ]]; then
  cat "$log" >&2
  fail "gnome-keyring-daemon did not start a Secret Service within 10 s"
fi

"$@"
