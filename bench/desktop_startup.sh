#!/usr/bin/env bash
# Time from starting the program to its first page's DOMContentLoaded and first paint in the real
# window on a virtual display, and the bridge's round trip of a trivial call, over several starts;
# beside them the same two times of the yardstick, a bare GTK + WebKitGTK window showing one
# button (bench/bare_window), started in turn with the program in the same run. Then the program
# is signed in once against the demo relay on 127.0.0.1 (through the sign-in screen's button and
# the session's headless browser, as a user would), and the signed-in starts are timed to the
# overview complete (balance, clients' rows, nothing loading, painted), again in turn with the
# yardstick. A last signed-in start counts the font look-ups (bench/font_lookups.cc).
# PROGRAM is the benchmark's build of the program (quorvex-toolkit-timed), whose page reports
# on standard error; the script only reads those lines, so it takes no time of its own from the
# program while it starts. YARDSTICK defaults to bare_window beside the program's build folder,
# the demo relay and the button presser to theirs in the same build.
# usage: bench/desktop_startup.sh PROGRAM [RUNS] [YARDSTICK]
set -euo pipefail
program=$(realpath "$1")
runs=${2:-9}
yardstick=$(realpath "${3:-$(dirname "$program")/../../bench/bare_window}")
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(dirname "$program")/../..
relay=$(realpath "$build/src/testhost/quorvex-demo-relay")
presser=$(realpath "$build/src/shell/press_button")

if [[ -z "${HEADLESS_SCRATCH:-}" ]]; then
  exec "$here/scripts/headless-session" "$0" "$program" "$runs" "$yardstick"
fi
export QUORVEX_TOOLKIT_DATA="$HEADLESS_SCRATCH/data"
"$relay" >"$HEADLESS_SCRATCH/relay.txt" &
relay_pid=$!
trap 'kill "$relay_pid" 2>/dev/null || true' EXIT
for _ in $(seq 600); do [[ -s "$HEADLESS_SCRATCH/relay.txt" ]] && break; sleep 0.1; done
origin=$(head -1 "$HEADLESS_SCRATCH/relay.txt")
[[ -n "$origin" ]] || { echo "the demo relay did not start" >&2; exit 1; }
export QUORVEX_TOOLKIT_API=$origin QUORVEX_TOOLKIT_WEB=$origin
"$here/tests/browser/headless-browser" --install
# The program draws in software where no GPU shows (and says so to the engine itself); the
# yardstick is given the same path.
compgen -G "/dev/dri/renderD*" >/dev/null || export WEBKIT_DISABLE_DMABUF_RENDERER=1
fifo="$HEADLESS_SCRATCH/startup.fifo"
mkfifo "$fifo"

median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# One start of COMMAND until its page has reported DOMContentLoaded, first paint, the bridge's
# round trip when BRIDGED is 1 and the overview complete when OVERVIEW is 1: prints "<ms to
# DOMContentLoaded> <ms to first paint> <bridge µs> <ms to overview complete>" (the bridge and
# the overview "-" when not waited for), or nothing when it ended first (a start that found the
# previous one's bus name still taken hands over and exits).
start_once() {
  local command=$1 bridged=$2 overview=${3:-0} start app line dcl= paint= bridge=- complete=-
  start=$(date +%s%6N)
  "$command" >/dev/null 2>"$fifo" &
  app=$!
  exec 3<"$fifo"
  while read -r -t 60 -u 3 line; do
    case $line in
      "startup: DOMContentLoaded "*) dcl=${line##* } ;;
      "startup: first paint "*) paint=${line##* } ;;
      "startup: bridge round trip "*)
        bridge=${line#startup: bridge round trip }
        bridge=${bridge%% *}
        ;;
      "startup: overview complete "*) complete=$(((${line##* } - start) / 1000)) ;;
    esac
    done_with && break
  done
  exec 3<&-
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  done_with && echo "$(((dcl - start) / 1000)) $(((paint - start) / 1000)) $bridge $complete"
  return 0
}
done_with() {
  [[ -n "$dcl" && -n "$paint" && ($bridged == 0 || $bridge != -) && ($overview == 0 || $complete != -) ]]
}

# Signs the program in once: its sign-in screen's button is pressed, the session's browser
# approves at the demo relay, and the session is kept in the session's keyring for the starts
# after it. Done when the overview has come complete.
sign_in() {
  local log="$HEADLESS_SCRATCH/sign-in.log" app
  "$program" >/dev/null 2>"$log" &
  app=$!
  "$presser" "$(basename "$program")" "用浏览器登录" 120 || { echo "the sign-in button could not be pressed" >&2; exit 1; }
  for _ in $(seq 1800); do
    grep -q "^startup: overview complete" "$log" && break
    sleep 0.1
  done
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  grep -q "^startup: overview complete" "$log" || { echo "the sign-in did not reach the overview" >&2; exit 1; }
}

# A start that reports, tried up to three times.
measure() {
  local got=
  for _ in 1 2 3; do
    got=$(start_once "$@")
    [[ -n "$got" ]] && break
    sleep 0.5
  done
  [[ -n "$got" ]] || { echo "$1 never reported its page" >&2; exit 1; }
  echo "$got"
}

dcls=() paints=() trips=() bareDcls=() barePaints=()
for _ in $(seq "$runs"); do
  read -r dcl paint trip _ < <(measure "$program" 1)
  dcls+=("$dcl") paints+=("$paint") trips+=("$trip")
  read -r dcl paint _ < <(measure "$yardstick" 0)
  bareDcls+=("$dcl") barePaints+=("$paint")
done
m() { printf '%s\n' "$@" | median; }
dcl=$(m "${dcls[@]}") paint=$(m "${paints[@]}") bareDcl=$(m "${bareDcls[@]}") barePaint=$(m "${barePaints[@]}")
echo "program, start to DOMContentLoaded (ms): ${dcls[*]}"
echo "program, start to first paint (ms): ${paints[*]}"
echo "bare window, start to DOMContentLoaded (ms): ${bareDcls[*]}"
echo "bare window, start to first paint (ms): ${barePaints[*]}"
echo "bridge round trip of a trivial call (µs, mean of 500 per start): ${trips[*]}"
echo "median start to DOMContentLoaded: $dcl ms, bare window $bareDcl ms: $(ratio "$dcl" "$bareDcl")× (target: under 400 ms)"
echo "median start to first paint: $paint ms, bare window $barePaint ms: $(ratio "$paint" "$barePaint")× (target: at most 1.3×)"
echo "median bridge round trip: $(m "${trips[@]}") µs (target: under 1000 µs)"

sign_in
completes=() gaps=() barePaints=()
for _ in $(seq "$runs"); do
  read -r _ paint _ complete < <(measure "$program" 0 1)
  completes+=("$complete") gaps+=("$((complete - paint))")
  read -r _ paint _ < <(measure "$yardstick" 0)
  barePaints+=("$paint")
done
complete=$(m "${completes[@]}") barePaint=$(m "${barePaints[@]}")
echo "program signed in, start to the overview complete (ms): ${completes[*]}"
echo "program signed in, its first paint to the overview complete (ms): ${gaps[*]}"
echo "bare window, start to first paint (ms): ${barePaints[*]}"
echo "median start to the overview complete: $complete ms, bare window's first paint $barePaint ms: $(ratio "$complete" "$barePaint")× (target: at most 1.5×)"

# One more signed-in start, untimed, with the font look-up counter beside the yardstick preloaded:
# the fontconfig matches the program made until its overview was complete, which the machine's
# load does not change (the start ends as the overview completes).
counter=$(dirname "$yardstick")/libfont_lookups.so
if [[ -f "$counter" ]]; then
  lookups="$HEADLESS_SCRATCH/font-lookups.txt"
  (export FONT_LOOKUPS_LOG=$lookups LD_PRELOAD=$counter && measure "$program" 0 1) >/dev/null
  echo "font look-ups to the overview complete: $(grep -c " FcFontMatch " "$lookups") families matched, $(grep -c " FcFontSetMatch " "$lookups") set matches, $(awk '{ t += $3 } END { printf "%.0f", t / 1000 }' "$lookups") ms in fontconfig"
fi
