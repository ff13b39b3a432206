#!/usr/bin/env bash
# The Windows program under Wine on a virtual display, as a user meets it where no WebView2 runtime
# is installed: in a Wine prefix of its own whose user is 张三, the tray is there (the tray's own
# test first), the program says in a message box why it has no window of its own and opens its
# page through the shell's default browser, which Wine hands to xdg-open, here a stand-in that
# writes the address down for headless Chromium (frontend/e2e/browser_road.mjs) to open. The page
# signs in against the demo relay, imports the demo key into Codex and restores its official
# settings; a click on the tray opens the page once, a later start hands over and opens it again,
# and the menu's last entry ends the program.
#
# usage: browser_road.sh WINE PROGRAM TRAY_TEST TRAY_POKE STUB_TOOL DEMO_RELAY NODE FRONTEND
#                        HEADLESS_SESSION ARTIFACTS WINDOW_POKE
set -euo pipefail

fail() {
  echo "browser road: $*" >&2
  exit 1
}
(($# == 11)) || fail "usage: browser_road.sh WINE PROGRAM TRAY_TEST TRAY_POKE STUB_TOOL DEMO_RELAY NODE FRONTEND HEADLESS_SESSION ARTIFACTS WINDOW_POKE"
if [[ "${ROAD_SESSION:-}" != 1 ]]; then
  exec env ROAD_SESSION=1 "$9" "$0" "$@"
fi
wine=$1 program=$2 tray_test=$3 poke=$4 stub=$5 relay_program=$6 node=$7 frontend=$8 artifacts=${10}
window_poke=${11}
[[ -x "$relay_program" ]] || fail "$relay_program is missing: build the Linux tree's quorvex-demo-relay first"
mkdir -p "$artifacts"

source "$(dirname "$0")/road_prefix.sh"

"$wine" "$tray_test" || fail "the tray's own test failed"

# Codex, as the user has it: settings of their own, and a codex.exe that answers --version.
tools=$WINEPREFIX/drive_c/tools
mkdir -p "$home/.codex" "$tools"
printf '# my own settings\nmodel = "o3"\napproval_policy = "on-request"\n\n[projects."/srv/work"]\ntrust_level = "trusted"\n' >"$home/.codex/config.toml"
cp "$stub" "$tools/codex.exe"
echo 'line:codex-cli 0.60.1' >"$tools/codex.steps"
export WINEPATH='C:\tools'


"$relay_program" >"$scratch/relay" &
pids+=($!)
wait_until "the demo relay" grep -q '^http' "$scratch/relay"
relay=$(head -n1 "$scratch/relay")
export QUORVEX_TOOLKIT_API=$relay QUORVEX_TOOLKIT_WEB=$relay

"$wine" "$program" &
first=$!
pids+=($first)
"$wine" "$poke" shown || fail "the program's icon never came to the tray"
wait_until "the page to be opened at start" pages_at_least 1
said=$("$wine" "$window_poke" notice) || fail "the program did not say why the page is in the browser"
[[ "$said" == *"默认浏览器"*"技术信息："*"no runtime installed"* ]] || fail "the notice said: $said"
echo "ok: the tray holds the icon, the page was opened at start, and the user was told why"

ROAD_RELAY=$relay ROAD_CODEX_CONFIG=$home/.codex/config.toml \
  ROAD_REOPEN="'$wine' '$poke' click" \
  "$node" "$frontend/e2e/browser_road.mjs" wine "$artifacts"

# One click, then a later start: one page each, each within seconds (the shell's hand-over to
# the browser takes well under one).
before=$(pages)
"$wine" "$poke" click || fail "no tray to click"
wait_within 20 "the click's page" pages_at_least $((before + 1))
"$wine" "$program" || fail "a later start ended with status $?"
wait_within 20 "the later start's page" pages_at_least $((before + 2))
echo "ok: a click and a later start each opened the page"

"$wine" "$poke" quit || fail "no tray menu"
status=0
wait "$first" || status=$?
((status == 0)) || fail "the program ended with status $status after the menu's quit"
(($(pages) == before + 2)) || fail "$(($(pages) - before)) pages for one click and one later start"
echo "ok: the menu's quit ended the program; the click opened the page once"
echo "browser road under Wine: passed"
