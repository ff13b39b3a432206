#!/usr/bin/env bash
# Time from starting the program to its first page's DOMContentLoaded in the real window on a
# virtual display, and the bridge's round trip of a trivial call, over several starts.
# PROGRAM is the benchmark's build of the program (quorvex-toolkit-timed), whose page reports
# both on standard error; the script only reads those lines, so it takes no time of its own
# from the program while it starts.
# usage: bench/desktop_startup.sh PROGRAM [RUNS]
set -euo pipefail
program=$(realpath "$1")
runs=${2:-9}
here=$(cd "$(dirname "$0")/.." && pwd)

if [[ -z "${HEADLESS_SCRATCH:-}" ]]; then
  exec "$here/scripts/headless-session" "$0" "$@"
fi
export QUORVEX_TOOLKIT_DATA="$HEADLESS_SCRATCH/data"
fifo="$HEADLESS_SCRATCH/startup.fifo"
mkfifo "$fifo"

median() { sort -n | sed -n "$(((runs + 1) / 2))p"; }

# One start: prints "<ms to DOMContentLoaded> <bridge µs>", or nothing when the program ended
# first (a start that found the previous one's bus name still taken hands over and exits).
start_once() {
  local start app line dcl= bridge=
  start=$(date +%s%6N)
  "$program" >/dev/null 2>"$fifo" &
  app=$!
  exec 3<"$fifo"
  while read -r -t 60 -u 3 line; do
    case $line in
      "startup: DOMContentLoaded "*) dcl=${line##* } ;;
      "startup: bridge round trip "*)
        bridge=${line#startup: bridge round trip }
        bridge=${bridge%% *}
        break
        ;;
    esac
  done
  exec 3<&-
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  [[ -n "$dcl" && -n "$bridge" ]] && echo "$(((dcl - start) / 1000)) $bridge"
  return 0
}

starts=()
trips=()
for _ in $(seq "$runs"); do
  got=
  for _ in 1 2 3; do
    got=$(start_once)
    [[ -n "$got" ]] && break
    sleep 0.5
  done
  [[ -n "$got" ]] || { echo "the program never reported its page" >&2; exit 1; }
  starts+=("${got% *}")
  trips+=("${got#* }")
done
echo "start to DOMContentLoaded (ms): ${starts[*]}"
echo "bridge round trip of a trivial call (µs, mean of 500 per start): ${trips[*]}"
echo "median start to first DOMContentLoaded: $(printf '%s\n' "${starts[@]}" | median) ms (target: under 400 ms)"
echo "median bridge round trip: $(printf '%s\n' "${trips[@]}" | median) µs (target: under 1000 µs)"
