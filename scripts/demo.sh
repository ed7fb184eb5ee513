#!/usr/bin/env bash
# Builds the demo app with the default preset (the app, and the component and
# client library that it loads by name) and runs it on the simulated device,
# passing on its arguments.
# Usage: scripts/demo.sh [--days N] [--older-service] [--seed N]
set -euo pipefail
cd "$(dirname "$0")/.."
# The default preset also configures the tests, so GoogleTest is needed.
scripts/ensure-packages.sh cmake ninja-build g++ libgtest-dev libgmock-dev
mkdir -p build
log=build/demo-build.log
echo "Building the demo with the 'default' preset (log: ${log})..." >&2
if ! { cmake --preset default && cmake --build --preset default --target kinet_demo KinetModule VeskClient; } >"${log}" 2>&1; then
  cat "${log}" >&2
  echo "scripts/demo.sh: the build failed" >&2
  exit 1
fi
exec build/default/bin/kinet_demo "$@"
