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
trap stop_xvfb EXIT
start_xvfb

ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)"

TT_WERROR=ON bash "$root/scripts/build-sanitized.sh" all fuzz-targets
LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build/sanitize" -R '^(unit|integration)\.' --output-on-failure -j"$(nproc)"
bash "$root/scripts/fuzz.sh" 5
