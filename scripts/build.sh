#!/usr/bin/env bash
# Configures and builds into build/ (the local configuration unless the cache says otherwise).
# Arguments are passed to the build step, e.g. --target tarno-tools. TT_WERROR=ON
# in the environment makes warnings errors (the cache keeps the last choice).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The configure step checks this too, with the same line, but only after its own output.
for tool in tsc vite; do
  if [[ ! -e "$root/web/node_modules/.bin/$tool" ]]; then
    echo "The page's tools are missing: run bash scripts/setup.sh" >&2
    exit 1
  fi
done
cmake -S "$root" -B "$root/build" -DTT_BUILD_TESTS=ON ${TT_WERROR:+"-DTT_WERROR=$TT_WERROR"} >/dev/null
cmake --build "$root/build" -j"$(nproc)" "$@"
