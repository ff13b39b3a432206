#!/usr/bin/env bash
# The Windows program under Wine on a virtual display where the WebView2 runtime is installed: the
# tests' stand-in runtime (src/shell/testdata/webview2_standin.cc), put where an installer puts
# one for the user and registered as it registers it, which the loader the program carries finds.
# In a prefix of its own whose user is 张三, the program opens its own window with the page
# served from memory inside and the program's icons on it, and no browser; closing the window
# hides it, a click on the tray and a later start show it again, and the menu's quit ends the
# program. After an update the page, not the window, confirms the new version. Then a runtime
# that fails to make the web view: the program says why once, in a
# message box, and opens its page in the browser instead; a later start of that kind says
# nothing.
#
# usage: window_road.sh WINE PROGRAM STANDIN TRAY_POKE WINDOW_POKE HEADLESS_SESSION
set -euo pipefail

fail() {
  echo "window road: $*" >&2
  [[ -n "${log:-}" && -f "$log" ]] && sed 's/^/  stand-in: /' "$log" >&2
  exit 1
}
(($# == 6)) || fail "usage: window_road.sh WINE PROGRAM STANDIN TRAY_POKE WINDOW_POKE HEADLESS_SESSION"
if [[ "${ROAD_SESSION:-}" != 1 ]]; then
  exec env ROAD_SESSION=1 "$6" "$0" "$@"
fi
wine=$1 program=$2 standin=$3 tray_poke=$4 window_poke=$5

source "$(dirname "$0")/road_prefix.sh"

# The runtime as a per-user install leaves it: its version folder, named in the registry.
version=120.0.2210.91
runtime='C:\users\张三\AppData\Local\Microsoft\EdgeWebView\Application\'$version
mkdir -p "$home/AppData/Local/Microsoft/EdgeWebView/Application/$version/EBWebView/x64"
cp "$standin" "$home/AppData/Local/Microsoft/EdgeWebView/Application/$version/EBWebView/x64/EmbeddedBrowserWebView.dll"
channel='{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
"$wine" reg add "HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\$channel" /v EBWebView /t REG_SZ \
  /d "$runtime" /f /reg:32 >/dev/null 2>&1 || fail "cannot register the runtime"
"$wine" reg add "HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\$channel" /v pv /t REG_SZ \
  /d "$version" /f /reg:32 >/dev/null 2>&1 || fail "cannot register the runtime's version"

export QUORVEX_STANDIN_LOG='C:\standin.log'
log=$WINEPREFIX/drive_c/standin.log
logged() { grep -qF -- "$1" "$log" 2>/dev/null; }

"$wine" "$program" &
first=$!
pids+=($first)
wait_until "the page's document" grep -q '^Document https://toolkit\.app\.example/ 200 [1-9]' "$log"
logged "CreateCoreWebView2Controller window" || fail "the web view is not in a window"
grep -qF 'userData=C:\users\张三\AppData\Local\Quorvex Toolkit\webview options=' "$log" ||
  fail "the web view's profile is not the folder webview in the user's local application data"
icons=$("$wine" "$window_poke" icons | tr -d '\r')
logged "Parent icons $icons" || fail "the window's icons are not the program's $icons"
"$wine" "$window_poke" shown || fail "the window never showed"
"$wine" "$tray_poke" shown || fail "the program's icon never came to the tray"
echo "ok: the program opened its window with the page served inside, its icons on it"

"$wine" "$window_poke" close
"$wine" "$window_poke" hidden || fail "closing did not hide the window"
"$wine" "$tray_poke" click || fail "no tray to click"
"$wine" "$window_poke" shown || fail "the tray's click did not show the window"
"$wine" "$window_poke" close
"$wine" "$window_poke" hidden || fail "closing did not hide the window"
"$wine" "$program" || fail "a later start ended with status $?"
"$wine" "$window_poke" shown || fail "a later start did not show the window"
echo "ok: closing hid the window; a click and a later start each showed it"

"$wine" "$tray_poke" quit || fail "no tray menu"
status=0
wait "$first" || status=$?
((status == 0)) || fail "the program ended with status $status after the menu's quit"
(($(pages) == 0)) || fail "the window road opened the browser"
echo "ok: the menu's quit ended the program, which never opened the browser"

# The first start after an update, from a folder named as a user may name it: the update is
# confirmed when the page asks for it once it shows, never by the window itself, so a page that
# never asks leaves the version unconfirmed (the helper then puts the old one back).
app=$scratch/张三的工具箱
work=$app/.quorvex-update-road
mkdir -p "$work"
cp "$program" "$app/"  # the program carries its WebView2 loader
work_path=$("$wine" winepath -w "$work" 2>/dev/null | tr -d '\r')
ready_call=$(sed -n 's/.*"modulePath": *"\([^"]*\)".*/\1/p' "$(dirname "$0")/../../src/services/contract.json")/services.Updates.Ready
for page in silent asking; do
  : >"$log"
  if [[ $page == asking ]]; then export QUORVEX_STANDIN_PAGE_CALL=$ready_call; fi
  "$wine" "$app/$(basename "$program")" --quorvex-update-ready "$work_path" &
  pid=$!
  pids+=($pid)
  "$wine" "$window_poke" shown || fail "the updated program's window never showed"
  if [[ $page == silent ]]; then
    wait_until "the page's document" grep -q '^Document https://toolkit\.app\.example/ 200 [1-9]' "$log"
    [[ ! -e "$work/app.ready" ]] || fail "the update was confirmed before the page asked"
  else
    wait_until "the update's confirmation" test -s "$work/app.ready"
    logged "Page calls $ready_call" || fail "confirmed, but not by the page"
  fi
  "$wine" "$tray_poke" quit || fail "no tray menu"
  wait "$pid" || fail "the updated program ended with status $? after the menu's quit"
  unset QUORVEX_STANDIN_PAGE_CALL
done
echo "ok: an update is confirmed once its page asks, and not while it does not"

# A runtime that cannot make the web view: the browser instead, and why, said once.
for start in 1 2; do
  before=$(pages)
  QUORVEX_STANDIN_FAIL=controller "$wine" "$program" &
  pid=$!
  pids+=($pid)
  wait_until "the page in the browser" pages_at_least $((before + 1))
  if ((start == 1)); then
    said=$("$wine" "$window_poke" notice) || fail "the fallback was not said"
    [[ "$said" == *"默认浏览器"*"技术信息："*"create the controller"* ]] || fail "the notice said: $said"
  fi
  # A notice is made before the tray's next message is taken: once the click's page is there,
  # any notice of this start is up.
  "$wine" "$tray_poke" click || fail "no tray to click"
  wait_until "the click's page" pages_at_least $((before + 2))
  "$wine" "$window_poke" gone || fail "the failed window is still there"
  ((start == 1)) || "$wine" "$window_poke" quiet || fail "a later start said it again"
  "$wine" "$tray_poke" quit || fail "no tray menu"
  wait "$pid" || fail "the program ended with status $? after the menu's quit"
done
echo "ok: without a web view the page went to the browser, and the user was told once"
echo "window road under Wine: passed"
