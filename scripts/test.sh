#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test (C++, page, end
# to end) under one Xvfb display.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
TT_WERROR=ON bash "$root/scripts/build.sh"

source "$root/scripts/xvfb.sh"
trap stop_xvfb EXIT
start_xvfb

ctest --test-dir "$root/build" --output-on-failure -j"$(nproc)"
