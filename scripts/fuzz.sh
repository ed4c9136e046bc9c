#!/usr/bin/env bash
# Runs every fuzz target of fuzz/ for SECONDS (default 60), as many targets at once
# as there are cores, and prints one line per target:
#   fuzz <target> runs=<N> crashes=<M>
# Exits non-zero when a run finds a crash, a leak or a timeout; its input and
# log are kept in build/sanitize/fuzz-findings/. Inputs that reach new code are
# kept in build/sanitize/fuzz-corpus/<target>/ for the next run; the seeds in
# fuzz/corpus/<target>/ are only read.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
bash "$root/scripts/setup.sh"
bash "$root/scripts/build-sanitized.sh" fuzz-targets

build="$root/build/sanitize"
findings="$build/fuzz-findings"
mkdir -p "$findings"
# The archive target extracts into a temporary folder on every run: a folder
# in memory keeps that from being the slowest part.
[[ -d /dev/shm && -w /dev/shm ]] && export TMPDIR=/dev/shm

# Processes per target. Each run of the archive target makes and removes real
# files and folders, several times slower than the other readers: two processes
# sharing one corpus keep its runs in step with theirs.
declare -A workers=([zip]=2)

# Runs one process of a target; "<runs> <status>" goes to <findings>/<target>.<worker>.outcome.
run_worker() {
  local target=$1 worker=$2
  local corpus="$build/fuzz-corpus/$target" log="$findings/$target.$worker.log"
  local status=0
  "$build/fuzz/fuzz-$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  # A run that ended in a finding may not print its statistics; its last status line counts.
  [[ -n "$runs" ]] || runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -n1)
  echo "${runs:-0} $status" >"$findings/$target.$worker.outcome"
}

# Runs every process of one target; its outcome line goes to <findings>/<target>.outcome.
run_target() {
  local target=$1 count=${workers[$1]:-1}
  echo "fuzz $target runs=0 crashes=1" >"$findings/$target.outcome"
  mkdir -p "$build/fuzz-corpus/$target"
  rm -f "$findings/$target"-* "$findings/$target".*.log "$findings/$target".*.outcome
  local worker
  for ((worker = 1; worker <= count; worker++)); do run_worker "$target" "$worker" & done
  wait
  local runs=0 failures=0 worker_runs status crashes
  for ((worker = 1; worker <= count; worker++)); do
    read -r worker_runs status <"$findings/$target.$worker.outcome"
    runs=$((runs + worker_runs))
    ((status == 0)) || failures=$((failures + 1))
  done
  crashes=$(find "$findings" -maxdepth 1 -name "$target-*" | wc -l)
  ((crashes > 0 || failures == 0)) || crashes=$failures
  echo "fuzz $target runs=$runs crashes=$crashes" >"$findings/$target.outcome"
}

targets=()
for source in "$root"/fuzz/*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= $(nproc))); do wait -n || true; done
  run_target "$target" &
done
wait

failed=0
for target in "${targets[@]}"; do
  cat "$findings/$target.outcome"
  grep -q ' crashes=0$' "$findings/$target.outcome" || { failed=1; echo "  see $findings/$target.*.log" >&2; }
done
exit "$failed"
