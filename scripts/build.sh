#!/usr/bin/env bash
# Configures and builds into build/ (the local configuration unless the cache says otherwise).
# Arguments are passed to the build step, e.g. --target tarno-tools. TT_WERROR=ON
# in the environment makes warnings errors (the cache keeps the last choice).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmake -S "$root" -B "$root/build" -DTT_BUILD_TESTS=ON ${TT_WERROR:+"-DTT_WERROR=$TT_WERROR"} >/dev/null
cmake --build "$root/build" -j"$(nproc)" "$@"
