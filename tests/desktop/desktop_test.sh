#!/usr/bin/env bash
# The real program in a virtual display with its own session bus: the window, the page reaching
# the services through the bridge, the single instance, closing to the tray, the tray's menu,
# and a screenshot kept as an artifact.
# usage: desktop_test.sh PROGRAM DEMO_RELAY X11_CLOSE HEADLESS_SESSION ARTIFACT_DIR
set -euo pipefail
program=$1 relay=$2 xclose=$3 session=$4 artifacts=$5

if [[ -z "${HEADLESS_SCRATCH:-}" ]]; then
  exec "$session" "$0" "$@"
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Waits up to 20 s for a condition command to hold.
wait_for() {
  for _ in $(seq 200); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}
map_state() { xwininfo -id "$window" | sed -n 's/.*Map State: //p'; }
is_viewable() { [[ "$(map_state)" == IsViewable ]]; }
is_unmapped() { [[ "$(map_state)" == IsUnMapped ]]; }
find_window() {
  window=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
  [[ -n "$window" ]]
}

relay_out="$HEADLESS_SCRATCH/relay.txt"
"$relay" >"$relay_out" &
relay_pid=$!
trap 'kill "$relay_pid" 2>/dev/null || true; [[ -n "${app:-}" ]] && kill "$app" 2>/dev/null || true' EXIT
wait_for test -s "$relay_out" || fail "the demo relay did not start"
origin=$(head -1 "$relay_out")
export QUORVEX_TOOLKIT_API=$origin QUORVEX_TOOLKIT_WEB=$origin
export QUORVEX_TOOLKIT_DATA="$HEADLESS_SCRATCH/data"

echo "--- an update-helper start opens no window and takes no lock"
if "$program" --quorvex-update-helper /nowhere 1.0 2>"$HEADLESS_SCRATCH/helper.err"; then
  fail "the helper start reported success"
fi
grep -q "update helper" "$HEADLESS_SCRATCH/helper.err" || fail "helper error not written out"
! xdotool search --name "Quorvex" >/dev/null 2>&1 || fail "the helper start opened a window"

echo "--- the window appears and its page reaches the services through the bridge"
"$program" >"$HEADLESS_SCRATCH/app.log" 2>&1 &
app=$!
# The page asks Account.Status through the bridge, tries to leave for another origin (refused,
# or the page would be gone) and then names the window after the version it was told.
wait_for find_window "Quorvex 工具箱 0.1.10" || { cat "$HEADLESS_SCRATCH/app.log" >&2; fail "no window titled by the page"; }
wait_for is_viewable || fail "the window is not shown"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q "minimum size: 880 by 600" <<<"$hints" || fail "minimum size hints: $hints"
geometry=$(xwininfo -id "$window")
grep -q "Width: 1240" <<<"$geometry" && grep -q "Height: 800" <<<"$geometry" || fail "size: $geometry"

echo "--- a screenshot of the window is kept and is not blank"
mkdir -p "$artifacts"
sleep 0.5
import -window "$window" "$artifacts/window.png"
spread=$(convert "$artifacts/window.png" -colorspace Gray -format "%[fx:standard_deviation]" info:)
awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }' || fail "the screenshot is blank (deviation $spread)"
echo "screenshot: $artifacts/window.png"

echo "--- closing hides the window; a second start shows it again and exits 0"
"$xclose" "$window"
wait_for is_unmapped || fail "closing did not hide the window"
kill -0 "$app" || fail "closing ended the program"
"$program" || fail "the second start exited with $?"
wait_for is_viewable || fail "the second start did not bring the window back"
[[ $(xdotool search --onlyvisible --name "^Quorvex 工具箱" | wc -l) == 1 ]] || fail "a second window was opened: $(xdotool search --name "^Quorvex" | xargs -n1 xwininfo -id)"

echo "--- the tray menu's entries work through its D-Bus menu"
bus=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.ListNames | grep -o "'[A-Za-z0-9_.-]*\.Toolkit'" | tr -d "'")
menu=/org/ayatana/NotificationItem/quorvex_toolkit/Menu
layout=$(gdbus call --session --dest "$bus" --object-path "$menu" \
  --method com.canonical.dbusmenu.GetLayout -- 0 -1 '[]')
entry_id() { grep -o "([0-9]*, {[^}]*'label': <'$1'>" <<<"$layout" | head -1 | sed 's/^(\([0-9]*\),.*/\1/'; }
open_id=$(entry_id "打开工具箱")
quit_id=$(entry_id "退出工具箱")
[[ -n "$open_id" && -n "$quit_id" ]] || fail "tray menu entries missing: $layout"
grep -q "'type': <'separator'>" <<<"$layout" || fail "tray menu has no separator: $layout"
"$xclose" "$window"
wait_for is_unmapped || fail "closing did not hide the window"
gdbus call --session --dest "$bus" --object-path "$menu" \
  --method com.canonical.dbusmenu.Event -- "$open_id" clicked '<"">' 0 >/dev/null
wait_for is_viewable || fail "「打开工具箱」 did not show the window"
gdbus call --session --dest "$bus" --object-path "$menu" \
  --method com.canonical.dbusmenu.Event -- "$quit_id" clicked '<"">' 0 >/dev/null
wait_for bash -c "! kill -0 $app 2>/dev/null" || fail "「退出工具箱」 did not end the program"
wait "$app" || fail "the program ended with status $?"
app=
echo "PASS"
