#!/usr/bin/env bash
# Builds the shell and runs it; in the local configuration the loopback stand-in
# of the outside services runs beside it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" --target tarno-tools

standin_pid=""
cleanup() { [[ -n "$standin_pid" ]] && kill "$standin_pid" 2>/dev/null || true; }
trap cleanup EXIT
if grep -q '"configuration": "local"' "$root/build/generated/build_settings.json" && [[ -f "$root/tests/stand-in/server.mjs" ]]; then
  node "$root/tests/stand-in/server.mjs" --settings "$root/build/generated/build_settings.json" &
  standin_pid=$!
  # The page asks for a pairing code at once: wait until the stand-in answers.
  account=$(sed -n 's/.*"accountOrigin": "\(.*\)".*/\1/p' "$root/build/generated/build_settings.json")
  for _ in $(seq 50); do curl -fs "$account/__standin/log" >/dev/null && break; sleep 0.1; done
fi
"$root/build/tarno-tools"
