#!/usr/bin/env bash
# The real program in a virtual display with its own session bus: the window, the sign-in through
# the bridge and a headless browser, the single instance, closing to the tray, the tray's menu,
# and a screenshot kept as an artifact.
# usage: desktop_test.sh PROGRAM DEMO_RELAY X11_CLOSE HEADLESS_SESSION ARTIFACT_DIR BROWSER TRAY_WATCHER
#        PRESS_BUTTON PROBE_PROGRAM
set -euo pipefail
program=$1 relay=$2 xclose=$3 session=$4 artifacts=$5 browser=$6 watcher=$7 presser=$8 probe=$9

if [[ -z "${HEADLESS_SCRATCH:-}" ]]; then
  exec "$session" "$0" "$@"
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Waits up to 120 s of wall time for a condition command to hold; wait_within SECONDS CMD... for
# a longer wait. The limit is on the clock, not on a number of tries, because a probe such as a
# screenshot can itself take a second on a loaded machine.
wait_within() {
  local deadline=$((SECONDS + $1))
  shift
  while ((SECONDS < deadline)); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  "$@"
}
wait_for() { wait_within 120 "$@"; }
# Each step says when it started, so a slow run shows where its time went.
step() { echo "--- [${SECONDS}s] $*"; }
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
# The session's tray host, as a desktop has one.
watcher_out="$HEADLESS_SCRATCH/watcher.txt"
"$watcher" >"$watcher_out" &
watcher_pid=$!
# On a failure, a program that has ended shows its own output (a sanitizer's report, say),
# whichever step noticed: a step that only finds the program's bus name gone cannot say why.
finish() {
  local status=$?
  kill "$relay_pid" "$watcher_pid" 2>/dev/null || true
  [[ -n "${app:-}" ]] || return 0
  if ((status != 0)) && ! kill -0 "$app" 2>/dev/null; then
    echo "the program had ended; its output:" >&2
    cat "$app_log" >&2
  fi
  kill "$app" 2>/dev/null || true
}
trap finish EXIT
wait_for test -s "$relay_out" || fail "the demo relay did not start"
wait_for grep -q "^ready" "$watcher_out" || fail "the tray host did not start"
origin=$(head -1 "$relay_out")
export QUORVEX_TOOLKIT_API=$origin QUORVEX_TOOLKIT_WEB=$origin
export QUORVEX_TOOLKIT_DATA="$HEADLESS_SCRATCH/data"
# Missing, so the program makes it, private; a folder named here that others can read is refused
# rather than changed (the data folder's own tests cover that).

step "an update-helper start opens no window and takes no lock"
if "$program" --quorvex-update-helper /nowhere 1.0 2>"$HEADLESS_SCRATCH/helper.err"; then
  fail "the helper start reported success"
fi
grep -q "更新进程收到无效参数。" "$HEADLESS_SCRATCH/helper.err" || fail "helper error not written out"
! xdotool search --name "Quorvex" >/dev/null 2>&1 || fail "the helper start opened a window"

step "the window appears and shows the sign-in screen"
# The session's browser is headless Chromium, so a sign-in the page starts runs to its end.
"$browser" --install
app_log="$HEADLESS_SCRATCH/app.log"
"$program" >"$app_log" 2>&1 &
app=$!
wait_within 180 find_window "Quorvex 工具箱" || { cat "$HEADLESS_SCRATCH/app.log" >&2; fail "no window"; }
wait_for is_viewable || fail "the window is not shown"
wait_for grep -q "^registered .*/StatusNotifierItem$" "$watcher_out" ||
  fail "the tray icon did not register with the tray host: $(cat "$watcher_out")"
for own in "" webview webview-cache; do
  mode=$(stat -c %a "$QUORVEX_TOOLKIT_DATA/$own")
  [[ "$mode" == 700 ]] || fail "the data folder $QUORVEX_TOOLKIT_DATA/$own has mode $mode"
done
icons=$(xprop -id "$window" _NET_WM_ICON | grep -o "Icon ([0-9]* x [0-9]*)" | sort -u | tr '\n' ' ')
[[ "$icons" == *"Icon (16 x 16)"* && "$icons" == *"Icon (128 x 128)"* ]] || fail "window icons: $icons"
hints=$(xprop -id "$window" WM_NORMAL_HINTS)
grep -q "minimum size: 880 by 600" <<<"$hints" || fail "minimum size hints: $hints"
geometry=$(xwininfo -id "$window")
grep -q "Width: 1240" <<<"$geometry" && grep -q "Height: 800" <<<"$geometry" || fail "size: $geometry"

step "screenshots of the window are kept and are not blank"
mkdir -p "$artifacts"
# A window whose program has died can leave the screenshot tool waiting for ever: the time limit
# and the liveness check turn that into a failure that shows the program's log.
capture() {
  kill -0 "$app" 2>/dev/null || fail "the program ended"
  timeout 60 import -window "$window" "$1"
}
shoot() {
  capture "$artifacts/$1.png"
  local spread
  spread=$(convert "$artifacts/$1.png" -colorspace Gray -format "%[fx:standard_deviation]" info:)
  awk -v s="$spread" 'BEGIN { exit !(s > 0.02) }' || { cat "$HEADLESS_SCRATCH/app.log" >&2; fail "the screenshot $1 is blank (deviation $spread)"; }
  echo "screenshot: $artifacts/$1.png"
}
# The page has drawn the sign-in screen once the window shows more than the loading line.
drawn() {
  capture "$HEADLESS_SCRATCH/probe.png" || return 1
  local spread
  spread=$(convert "$HEADLESS_SCRATCH/probe.png" -colorspace Gray -format "%[fx:standard_deviation]" info:)
  awk -v s="$spread" 'BEGIN { exit !(s > 0.1) }'
}
wait_within 300 drawn || {
  cp "$HEADLESS_SCRATCH/probe.png" "$artifacts/not-drawn.png" 2>/dev/null || true
  cat "$HEADLESS_SCRATCH/app.log" >&2
  fail "the page did not draw the sign-in screen (last look: $artifacts/not-drawn.png)"
}
shoot window

step "signing in through the bridge and the browser reaches the signed-in screen"
# The sign-in screen's button, found by its name in the page. The page reaches the services only
# through the bridge; the browser lands on the relay's "authorized" page once the core has the
# tokens.
"$presser" quorvex-toolkit "用浏览器登录" 120 || fail "the sign-in button could not be pressed"
authorized() { grep -q "/toolkit?result=authorized" "$HEADLESS_SCRATCH/browser.log" 2>/dev/null; }
wait_within 180 authorized || { cat "$HEADLESS_SCRATCH/browser.log" "$HEADLESS_SCRATCH/app.log" >&2 2>/dev/null; fail "the sign-in did not finish"; }
# The signed-in screen replaces the sign-in screen once the page has the session.
changed() {
  capture "$HEADLESS_SCRATCH/probe.png" || return 1
  # Pixels, not bytes: the files carry their own time stamps.
  local differing
  differing=$(compare -metric AE "$artifacts/window.png" "$HEADLESS_SCRATCH/probe.png" null: 2>&1 || true)
  [[ "$differing" != 0 ]]
}
wait_within 120 changed || fail "the window did not change after signing in"
sleep 1
shoot signed-in

step "closing hides the window; a second start shows it again and exits 0"
"$xclose" "$window"
wait_for is_unmapped || fail "closing did not hide the window"
kill -0 "$app" || fail "closing ended the program"
"$program" || fail "the second start exited with $?"
wait_for is_viewable || fail "the second start did not bring the window back"
[[ $(xdotool search --onlyvisible --name "^Quorvex 工具箱" | wc -l) == 1 ]] || fail "a second window was opened: $(xdotool search --name "^Quorvex" | xargs -n1 xwininfo -id)"

step "a plain click on the tray icon shows the window; the icon's tooltip names the program"
item=$(sed -n 's/^registered //p' "$watcher_out" | head -1)
item_bus=${item%%/*} item_path=/${item#*/}
item_get() {
  gdbus call --session --dest "$item_bus" --object-path "$item_path" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}
tooltip=$(item_get ToolTip)
grep -q "'Quorvex 工具箱'" <<<"$tooltip" || fail "tray tooltip: $tooltip"
"$xclose" "$window"
wait_for is_unmapped || fail "closing did not hide the window"
gdbus call --session --dest "$item_bus" --object-path "$item_path" \
  --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null || fail "the tray icon refused a click"
wait_for is_viewable || fail "a click on the tray icon did not show the window"

step "the tray menu's entries work through its D-Bus menu"
bus=$item_bus
menu=$(item_get Menu | grep -o "'/[^']*'" | tr -d "'")
[[ -n "$menu" ]] || fail "the tray icon names no menu"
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

step "a frame inside the page cannot call the bridge; the page itself can"
# The probe's page opens a frame of its own origin that posts to the bridge's handler itself,
# then sets the title through the bridge; the shell writes what it took.
app_log="$HEADLESS_SCRATCH/probe.log"
"$probe" >"$app_log" 2>&1 &
app=$!
probed() { grep -q '^probe: taken .*"probe: top frame"' "$HEADLESS_SCRATCH/probe.log"; }
wait_within 180 probed || { cat "$HEADLESS_SCRATCH/probe.log" >&2; fail "the page could not call the bridge"; }
! grep -q '^probe: taken .*"framed"' "$HEADLESS_SCRATCH/probe.log" || fail "the bridge took a frame's message"
grep -q '^probe: refused .*"framed"' "$HEADLESS_SCRATCH/probe.log" ||
  { cat "$HEADLESS_SCRATCH/probe.log" >&2; fail "the frame's message never came"; }
kill "$app"
wait "$app" 2>/dev/null || true
app=
echo "PASS"
