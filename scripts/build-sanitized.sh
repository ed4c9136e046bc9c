#!/usr/bin/env bash
# Configures and builds build/sanitize: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, plus the coverage libFuzzer needs
# (cmake/sanitizers.cmake). Arguments are the targets to build, e.g.
# `all fuzz-targets`; without any, `all`. TT_WERROR=ON in the environment makes
# warnings errors (the cache keeps the last choice).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/sanitize"
if ! command -v clang++ >/dev/null 2>&1; then
  echo "build-sanitized: clang++ is missing; run scripts/setup.sh" >&2
  exit 1
fi
settings=(-DTT_SANITIZE=ON -DTT_BUILD_TESTS=ON ${TT_WERROR:+"-DTT_WERROR=$TT_WERROR"})
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  # The stand-in's ports follow the main build's, so both test runs agree on them.
  port_base=$(sed -n 's/^TT_STANDIN_PORT_BASE:STRING=//p' "$root/build/CMakeCache.txt" 2>/dev/null || true)
  settings+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ ${port_base:+"-DTT_STANDIN_PORT_BASE=$port_base"})
fi
cmake -S "$root" -B "$build" "${settings[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${@:-all}"
