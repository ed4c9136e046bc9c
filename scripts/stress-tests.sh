#!/usr/bin/env bash
# Runs the test suite N times in a row (default 3) while a CPU hog keeps every
# core busy, and prints how many rounds passed: a check of a suspect change for
# tests that depend on the machine's speed. Builds once first, like
# scripts/test.sh. Under taskset the suite and the hog share the allowed cores:
#   bash scripts/stress-tests.sh 3
#   taskset -c 0,1 bash scripts/stress-tests.sh 3     (two cores, as CI)
# A round is the tests of build/ and, once build/sanitize exists, its unit and
# integration tests as scripts/test.sh runs them: running slower, they are the
# likeliest to miss a deadline. The fuzz runs are left out: they are bounded by
# time and assert nothing about it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rounds=${1:-3}
if [[ ! "$rounds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: stress-tests.sh [rounds]" >&2
  exit 2
fi
bash "$root/scripts/setup.sh"
TT_WERROR=ON bash "$root/scripts/build.sh"
sanitized="$root/build/sanitize"
[[ -d "$sanitized" ]] && TT_WERROR=ON bash "$root/scripts/build-sanitized.sh" all

source "$root/scripts/xvfb.sh"
hogs=()
stop_all() {
  if ((${#hogs[@]})); then kill "${hogs[@]}" 2>/dev/null || true; fi
  stop_xvfb
}
trap stop_all EXIT
start_xvfb

# nproc counts the cores this process may run on, so taskset narrows both.
cores=$(nproc)
for ((core = 0; core < cores; core++)); do
  bash -c 'while :; do :; done' &
  hogs+=($!)
done
echo "stress: $rounds rounds on $cores cores, each core also running a busy loop"

run_round() {
  local status=0
  ctest --test-dir "$root/build" --output-on-failure -j"$cores" || status=1
  if [[ -d "$sanitized" ]]; then
    bash "$root/scripts/sanitized-tests.sh" -j"$cores" || status=1
  fi
  return "$status"
}

logs="$root/build/stress"
mkdir -p "$logs"
passed=0
for ((round = 1; round <= rounds; round++)); do
  started=$SECONDS
  if run_round >"$logs/round-$round.log" 2>&1; then
    passed=$((passed + 1))
    echo "round $round: passed in $((SECONDS - started)) s"
  else
    echo "round $round: FAILED in $((SECONDS - started)) s (log: $logs/round-$round.log)"
    sed -n 's/^[[:space:]]*[0-9]* - /  failed: /p' "$logs/round-$round.log"
  fi
done
echo "stress: $passed of $rounds rounds passed"
((passed == rounds))
