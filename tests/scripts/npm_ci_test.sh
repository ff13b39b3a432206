#!/usr/bin/env bash
# scripts/npm-ci runs npm ci only when a folder's package.json or package-lock.json changed
# since its last finished install, or when node_modules went: each step below says whether npm
# runs. The npm on the path is a stand-in that records its runs and fails when told to.
set -euo pipefail
npm_ci=$(cd "$(dirname "$0")/../.." && pwd)/scripts/npm-ci
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/pkg"
cat >"$work/bin/npm" <<'STUB'
#!/usr/bin/env bash
echo "$PWD $*" >>"$NPM_RUNS"
[[ -z "${NPM_FAILS:-}" ]] || exit 1
rm -rf node_modules && mkdir node_modules && touch node_modules/installed
STUB
chmod +x "$work/bin/npm"
export PATH="$work/bin:$PATH" NPM_RUNS=$work/runs
echo '{"name":"x"}' >"$work/pkg/package.json"
echo '{"lockfileVersion":3}' >"$work/pkg/package-lock.json"

touch "$NPM_RUNS"

failures=0
# NAME RUNS OUTCOME: a call of scripts/npm-ci, after which npm ci ran (RUNS: yes or no) and the
# call succeeded or failed (OUTCOME: ok or fails).
step() {
  local name=$1 before ran=no outcome=ok
  before=$(wc -l <"$NPM_RUNS")
  "$npm_ci" "$work/pkg" >/dev/null 2>&1 || outcome=fails
  (($(wc -l <"$NPM_RUNS") > before)) && ran=yes
  if [[ "$ran $outcome" != "$2 $3" ]]; then
    echo "FAIL $name: npm ran: $ran (wanted $2), the call: $outcome (wanted $3)"
    failures=$((failures + 1))
  fi
}

step "a first install" yes ok
grep -q "^$work/pkg ci --no-audit --no-fund$" "$NPM_RUNS" || { echo "FAIL: npm ci not run in the folder"; failures=$((failures + 1)); }
step "nothing changed" no ok
echo '{"lockfileVersion":3,"packages":{}}' >"$work/pkg/package-lock.json"
step "the lock file changed" yes ok
step "nothing changed since" no ok
echo '{"name":"x","version":"1.0.0"}' >"$work/pkg/package.json"
step "package.json changed" yes ok
rm -rf "$work/pkg/node_modules"
step "node_modules removed" yes ok
echo '{"lockfileVersion":3,"packages":{"":{}}}' >"$work/pkg/package-lock.json"
NPM_FAILS=1 step "an install that fails" yes fails
step "after a failed install" yes ok
step "and then nothing changed" no ok
((failures == 0)) && echo "all steps as expected"
exit $((failures > 0))
