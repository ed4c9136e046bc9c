#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine: the packages of
# scripts/packages.txt and the page's npm packages.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The page's tools need at least the Node of web/package.json's "engines" (the
# one Debian 12 ships). A Node that is there already is checked before anything
# is installed; one that setup installs, after.
minimum_node=$(sed -n 's/.*"node": *">= *\([0-9.]*\)".*/\1/p' "$root/web/package.json")
check_node() {
  command -v node >/dev/null 2>&1 || return 0
  local version
  version=$(node --version)
  version=${version#v}
  if [[ "$(printf '%s\n' "$minimum_node" "$version" | sort -V | head -n1)" != "$minimum_node" ]]; then
    echo "setup: Node.js $version is too old: the page's tools need Node.js $minimum_node or newer" >&2
    exit 1
  fi
}
check_node

missing=()
while read -r package; do
  [[ -z "$package" || "$package" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done < "$root/scripts/packages.txt"
# Node.js may come from elsewhere than Debian's package; only its absence matters.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  sudo=""
  [[ "$(id -u)" == 0 ]] || sudo=sudo
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  check_node
fi

# The page's packages, again only when the lock file changed since the last install.
if [[ -f "$root/web/package-lock.json" ]]; then
  stamp="$root/web/node_modules/.lock-stamp"
  wanted=$(sha256sum "$root/web/package-lock.json" | cut -d' ' -f1)
  if [[ ! -f "$stamp" || "$(cat "$stamp")" != "$wanted" ]]; then
    (cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$wanted" > "$stamp"
  fi
fi
