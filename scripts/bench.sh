#!/usr/bin/env bash
# Builds the benchmarks (the `bench` preset: g++, Release) and runs them; the
# summary at the end sets each figure beside its floor, with ratio and goal.
# Usage: scripts/bench.sh [Google Benchmark flags...]
#   scripts/bench.sh                                  # everything, about 16 seconds
#   scripts/bench.sh --benchmark_filter=RoundTrip     # one group
# Flags given here come after the defaults below and override them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh cmake ninja-build g++ libbenchmark-dev
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" --target kinet_bench
echo "load average before the run: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
build/bench/bin/kinet_bench --benchmark_min_time=0.2 --benchmark_repetitions=3 \
  --benchmark_display_aggregates_only=true "$@"
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
