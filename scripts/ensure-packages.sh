#!/usr/bin/env bash
# Installs those of the given Debian packages that are missing (with sudo
# when not run as root); does nothing when all are there.
# Usage: scripts/ensure-packages.sh package...
set -euo pipefail
need=()
for pkg in "$@"; do
  dpkg -s "${pkg}" >/dev/null 2>&1 || need+=("${pkg}")
done
[ ${#need[@]} -gt 0 ] || exit 0
echo "Installing missing packages: ${need[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo -E)
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq "${need[@]}"
