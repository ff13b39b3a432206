# What the Windows program's roads under Wine share, sourced once `wine` and `fail` are set: a
# scratch folder that goes at exit with the processes in `pids` and the prefix's server, waits on
# conditions, a browser for Wine to hand addresses to that writes them down (`pages` counts the
# program's), and a Wine prefix of its own whose user is 张三 (`home` is their folder).

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  WINEPREFIX=$scratch/wine "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# Every wait is on a condition; its limit only ends a run that would hang.
wait_until() {
  wait_within 180 "$@"
}

# A wait that must end within `limit` seconds: for what takes a second or two even on a slow
# machine, where far longer is itself the fault.
wait_within() {
  local limit=$1 what=$2 deadline=$((SECONDS + $1))
  shift 2
  until "$@"; do
    ((SECONDS < deadline)) || fail "waited more than $limit s for $what"
    sleep 0.1
  done
}

# The browser Wine hands addresses to, in place before any process of the prefix starts: Wine's
# desktop process, which may carry out a shell execute, keeps the environment it started with.
export ROAD_OPENED=$scratch/opened
touch "$ROAD_OPENED"
mkdir -p "$scratch/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$ROAD_OPENED" >"$scratch/bin/xdg-open"
chmod +x "$scratch/bin/xdg-open"
export PATH=$scratch/bin:$PATH
pages() { grep -c '^http://127\.0\.0\.1:[0-9]*/#code=' "$ROAD_OPENED" || true; }
pages_at_least() { (($(pages) >= $1)); }

export WINEPREFIX=$scratch/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= USER=张三 LOGNAME=张三
"$wine" wineboot --init >/dev/null 2>&1
home=$WINEPREFIX/drive_c/users/张三
[[ -d "$home" ]] || fail "the prefix's user folder is not $home"
