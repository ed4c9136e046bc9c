#!/usr/bin/env bash
# Runs every fuzz target of fuzz/ for SECONDS (default 60), as many at once as
# there are cores, and prints one line per target:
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

# Runs one target; its outcome line goes to <findings>/<target>.outcome.
run_target() {
  local target=$1
  local corpus="$build/fuzz-corpus/$target" log="$findings/$target.log" outcome="$findings/$target.outcome"
  echo "fuzz $target runs=0 crashes=1" >"$outcome"
  mkdir -p "$corpus"
  rm -f "$findings/$target"-*
  local status=0
  "$build/fuzz/fuzz-$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/$target-" "$corpus" "$root/fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  local runs crashes
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  # A run that ended in a finding may not print its statistics; its last status line counts.
  [[ -n "$runs" ]] || runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -n1)
  crashes=$(find "$findings" -maxdepth 1 -name "$target-*" | wc -l)
  ((status == 0 || crashes > 0)) || crashes=1
  echo "fuzz $target runs=${runs:-0} crashes=$crashes" >"$outcome"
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
  grep -q ' crashes=0$' "$findings/$target.outcome" || { failed=1; echo "  see $findings/$target.log" >&2; }
done
exit "$failed"
