#!/usr/bin/env bash
# Builds and runs every test: the default build, ASan with UBSan, TSan, and
# the fuzz targets (ASan with UBSan), each run for a bounded time from its
# committed corpus.
# Usage: scripts/test.sh [preset...]   (default: default asan tsan fuzz)
# KINET_FUZZ_SECONDS sets the time per fuzz target (default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
# The compilers and GoogleTest, where missing; then clang's sanitizer and
# fuzzer runtimes of the same version as the clang++ that the presets use.
scripts/ensure-packages.sh cmake ninja-build g++ clang libgtest-dev libgmock-dev
clang_major=$(clang++ -dumpversion | cut -d. -f1)
scripts/ensure-packages.sh "libclang-rt-${clang_major}-dev"
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan fuzz)
jobs=$(nproc)
log=$(mktemp)
trap 'rm -f "${log}"' EXIT
# Tests and fuzz targets: each counts once, as passed or failed.
passed=0
failed=0
for preset in "${presets[@]}"; do
  echo "=== ${preset}: configure and build"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
  status=0
  if [ "${preset}" = fuzz ]; then
    echo "=== fuzz: bounded runs"
    scripts/fuzz.sh -b build/fuzz -t "${KINET_FUZZ_SECONDS:-20}" | tee "${log}" || status=$?
    # "fuzz link: passed, 123456 executions in 20 s"
    total=$(grep -c '^fuzz [a-z_]*: ' "${log}" || true)
    bad=$(grep -c '^fuzz [a-z_]*: failed' "${log}" || true)
  else
    echo "=== ${preset}: test"
    ctest --preset "${preset}" -j "${jobs}" | tee "${log}" || status=$?
    # "100% tests passed, 0 tests failed out of 462"
    total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "${log}" | tail -n 1)
    bad=$(sed -n 's/.* \([0-9]*\) tests failed out of [0-9]*$/\1/p' "${log}" | tail -n 1)
  fi
  passed=$((passed + ${total:-0} - ${bad:-0}))
  failed=$((failed + ${bad:-0}))
  [ "${status}" -eq 0 ] || { echo "total: ${passed} passed, ${failed} failed"; exit "${status}"; }
done
echo "total: ${passed} passed, ${failed} failed"
