#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test (C++, page, end
# to end) under one Xvfb display; then the C++ unit and integration tests again,
# built by clang with AddressSanitizer and UndefinedBehaviorSanitizer, and every
# fuzz target for a few seconds over its corpus.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
TT_WERROR=ON bash "$root/scripts/build.sh"

source "$root/scripts/xvfb.sh"
sanitized_build=""
stop_all() {
  # The build runs in a session of its own: ending the session ends its compilers too.
  [[ -n "$sanitized_build" ]] && kill -- "-$sanitized_build" 2>/dev/null
  stop_xvfb
}
trap stop_all EXIT
start_xvfb

# The sanitizer build goes on beside the main tests, at a lower priority: the
# suite is made to pass with every core busy (scripts/stress-tests.sh), and the
# cores its waits leave idle build the second tree.
sanitized_log="$root/build/sanitize-build.log"
TT_WERROR=ON setsid nice -n 10 bash "$root/scripts/build-sanitized.sh" all fuzz-targets >"$sanitized_log" 2>&1 &
sanitized_build=$!

ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)"

build_status=0
wait "$sanitized_build" || build_status=$?
sanitized_build=""
if ((build_status != 0)); then
  cat "$sanitized_log"
  echo "test: the sanitizer build failed (log: $sanitized_log)" >&2
  exit 1
fi
bash "$root/scripts/sanitized-tests.sh" -j"$(nproc)"
bash "$root/scripts/fuzz.sh" 5
