#!/usr/bin/env bash
# Runs the C++ unit and integration tests of build/sanitize (scripts/build-sanitized.sh)
# with the sanitizers' settings, and a stack trace with every undefined-behaviour
# report. Arguments go to ctest, e.g. -j2.
# Leaks: the third-party ones are suppressed (tests/sanitizers/lsan.supp);
# allocation stacks are unwound through the libraries that have no frame
# pointers, so a leak of ours shows, and is matched by, every frame down to
# ours; GLib's slice allocator hands out plain heap blocks, so a leaked GError
# or GObject is seen at all; and the suppressions used go unlisted, so a test
# that reads a process's standard error reads only what the process wrote.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export G_SLICE=always-malloc
LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:fast_unwind_on_malloc=0:print_suppressions=0" UBSAN_OPTIONS=print_stacktrace=1 \
  exec ctest --test-dir "$root/build/sanitize" -R '^(unit|integration)\.' --output-on-failure "$@"
