// Runs the benchmarks, then prints each figure beside its floor.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "Summary.h"

namespace {

// Colours as the library's own console output would have them: on for a
// terminal unless --benchmark_color says otherwise.
bool UseColor(int argc, char** argv) {
  bool color = isatty(STDOUT_FILENO) != 0;
  for (int i = 1; i < argc; ++i) {
    constexpr char kFlag[] = "--benchmark_color=";
    if (std::strncmp(argv[i], kFlag, sizeof kFlag - 1) != 0) continue;
    const char* value = argv[i] + sizeof kFlag - 1;
    if (std::strcmp(value, "false") == 0 || std::strcmp(value, "no") == 0 || std::strcmp(value, "0") == 0) {
      color = false;
    } else if (std::strcmp(value, "true") == 0 || std::strcmp(value, "yes") == 0 || std::strcmp(value, "1") == 0) {
      color = true;
    }
  }
  return color;
}

}  // namespace

int main(int argc, char** argv) {
  // Fixed heap thresholds: by default glibc adapts them to what the program
  // did so far, and a heap it trimmed hands out fresh, cold pages, so a
  // benchmark's figures would depend on those that ran before it (a new
  // record object, for one, costs several times more). Fixed, nothing is
  // returned to the system and no block of the sizes measured here is
  // mapped on its own.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  const bool color = UseColor(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::SummaryReporter reporter(color);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary(std::cout);
  benchmark::Shutdown();
  return 0;
}
