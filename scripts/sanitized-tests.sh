#!/usr/bin/env bash
# Runs the C++ unit and integration tests of build/sanitize (scripts/build-sanitized.sh)
# with the sanitizers' settings: third-party leaks suppressed by library
# (tests/sanitizers/lsan.supp), and a stack trace with every undefined-behaviour
# report. Arguments go to ctest, e.g. -j2.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  exec ctest --test-dir "$root/build/sanitize" -R '^(unit|integration)\.' --output-on-failure "$@"
