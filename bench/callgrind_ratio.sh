#!/bin/sh
# The instructions one call of a function makes in a benchmark against those of a yardstick,
# counted by valgrind's callgrind, which a loaded machine does not change (times do). Each
# measure is "FILTER=FUNCTION": the benchmark FILTER selects and a demangled function name up to
# its parameters, its callees included. A call after the first is counted, when the benchmark
# makes more than one in CALLGRIND_SECONDS (default 3) of its time under valgrind, so that what
# a process does once (a library's set-up) is left out: the first call's instructions taken
# from those of all calls.
#
#   bench/callgrind_ratio.sh build/release/bench/codex_bench \
#     'BM_PlanCodexImportIntoLongConfig/cached:0/=quorvex::agents::Manager::PlanImports' \
#     'BM_PlanCodexImportIntoLongConfig/cached:0/=quorvex::edit::SetTOMLKey'
#   bench/callgrind_ratio.sh build/release/bench/edit_sizes_bench \
#     'BM_SetKeyBySize/format:2/kib:32768/=quorvex::edit::SetYAML' \
#     'BM_SetKeyBySize/format:2/kib:1024/=quorvex::edit::SetYAML'
set -eu
if [ $# -ne 3 ]; then
  echo "usage: $0 PROGRAM FILTER=FUNCTION FILTER=YARDSTICK" >&2
  exit 2
fi
program=$1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Runs the benchmark for at least $2 seconds; prints the function's instructions over all its
# calls and how many calls there were (the benchmark library runs the benchmark more than once
# to find how many iterations fill the time).
run() {
  valgrind --tool=callgrind --callgrind-out-file="$out/cg" "$program" \
    --benchmark_filter="$filter" --benchmark_min_time="$2" >"$out/log" 2>&1 ||
    { cat "$out/log" >&2; exit 1; }
  callgrind_annotate --inclusive=yes --tree=caller --threshold=100 "$out/cg" |
    awk -v f="???:$1(" '
      /^$/ { calls = 0 }
      /^ *[0-9,]+ .* < / && match($0, /\(([0-9]+)x\)/) {
        calls += substr($0, RSTART + 1, RLENGTH - 3)
      }
      /^ *[0-9,]+ .* \* / && index($0, f) {
        gsub(",", "", $1); print $1, calls; found = 1; exit
      }
      END { if (!found) exit 1 }' ||
    { echo "$1 was not found in the profile of $filter" >&2; exit 1; }
}

instructions() {
  filter=${1%%=*}
  function=${1#*=}
  set -- $(run "$function" 0.000001) $(run "$function" "${CALLGRIND_SECONDS:-3}")
  awk -v first="$1" -v all="$3" -v n="$4" 'BEGIN {
    if (n > 1) printf "%.0f\n", (all - first) / (n - 1); else print first }'
}

measured=$(instructions "$2")
yardstick=$(instructions "$3")
awk -v m="$measured" -v y="$yardstick" 'BEGIN {
  printf "instructions %.1f M, yardstick %.1f M, x %.2f\n", m / 1e6, y / 1e6, m / y }'
