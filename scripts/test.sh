#!/usr/bin/env bash
# Builds and runs every test: the default build, ASan with UBSan, TSan, and
# the fuzz targets (ASan with UBSan), each run for a bounded time from its
# committed corpus.
# Usage: scripts/test.sh [preset...]   (default: default asan tsan fuzz)
# KINET_FUZZ_SECONDS sets the time per fuzz target (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan fuzz)
jobs=$(nproc)
for preset in "${presets[@]}"; do
  echo "=== ${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
  if [ "${preset}" = fuzz ]; then
    echo "=== fuzz: bounded runs"
    scripts/fuzz.sh -b build/fuzz -t "${KINET_FUZZ_SECONDS:-20}"
    continue
  fi
  echo "=== ${preset}: test"
  ctest --preset "${preset}" -j "${jobs}"
done
