#!/usr/bin/env bash
# Publishes a newer signed release on the run command's stand-in update server
# (--withdraw takes it back); the next `bash scripts/run.sh` offers it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/setup.sh"
# Configuring makes the build settings and the local update key.
cmake -S "$root" -B "$root/build" -DTT_BUILD_TESTS=ON >/dev/null
node "$root/tests/stand-in/publish_update.mjs" --settings "$root/build/generated/build_settings.json" "$@"
