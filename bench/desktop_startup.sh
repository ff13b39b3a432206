#!/usr/bin/env bash
# Time from starting the program to its first page's DOMContentLoaded, in the real window on a
# virtual display. The placeholder page sets the title "Quorvex 工具箱 ·" from its
# DOMContentLoaded handler (one bridge round trip later); the time until the window carries it
# is measured by polling, so the figure is an upper bound (by the polling interval).
# usage: bench/desktop_startup.sh PROGRAM [RUNS]
set -euo pipefail
program=$(realpath "$1")
runs=${2:-7}
here=$(cd "$(dirname "$0")/.." && pwd)

if [[ -z "${HEADLESS_SCRATCH:-}" ]]; then
  exec "$here/scripts/headless-session" "$0" "$@"
fi
export QUORVEX_TOOLKIT_DATA="$HEADLESS_SCRATCH/data"
times=()
for i in $(seq "$runs"); do
  start=$(date +%s%N)
  "$program" >/dev/null 2>&1 &
  app=$!
  until xdotool search --name "^Quorvex 工具箱 ·\$|^Quorvex 工具箱 0" >/dev/null 2>&1; do sleep 0.005; done
  end=$(date +%s%N)
  times+=($(((end - start) / 1000000)))
  kill "$app"
  wait "$app" 2>/dev/null || true
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
echo "runs (ms): ${times[*]}"
echo "median start to DOMContentLoaded: $(sed -n "$(((runs + 1) / 2))p" <<<"$sorted") ms"
