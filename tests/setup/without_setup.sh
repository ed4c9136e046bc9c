#!/usr/bin/env bash
# A clone where set-up has not run: the build script and a direct configure
# stop at once with the one line that names the set-up command.
# Usage: without_setup.sh <source root>
set -euo pipefail
source_root=$1
clone=$(mktemp -d)
trap 'rm -rf "$clone"' EXIT
mkdir -p "$clone/scripts" "$clone/web"
cp "$source_root/CMakeLists.txt" "$clone/"
cp "$source_root/scripts/build.sh" "$clone/scripts/"
cp "$source_root/web/CMakeLists.txt" "$clone/web/"
line="The page's tools are missing: run bash scripts/setup.sh"
failed=0

if bash "$clone/scripts/build.sh" >"$clone/out" 2>"$clone/err"; then
  echo "build.sh succeeded without set-up" >&2
  failed=1
fi
if [[ -s "$clone/out" || "$(cat "$clone/err")" != "$line" ]]; then
  echo "build.sh said:" >&2
  cat "$clone/out" "$clone/err" >&2
  failed=1
fi
if [[ -e "$clone/build" ]]; then
  echo "build.sh configured before it stopped" >&2
  failed=1
fi

if cmake -S "$clone" -B "$clone/configured" >"$clone/out" 2>&1; then
  echo "the configure succeeded without set-up" >&2
  failed=1
fi
if ! grep -qxF "  $line" "$clone/out"; then
  echo "the configure said:" >&2
  cat "$clone/out" >&2
  failed=1
fi
exit "$failed"
