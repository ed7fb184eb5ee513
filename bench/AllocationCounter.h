// Counts the heap bytes that the program holds, for the memory benchmarks.
//
// The program replaces the global operator new and delete (every shared
// library of the process allocates through them). While counting is off
// they cost what the library's own operators cost: one relaxed load more.
// While it is on, each allocation adds its usable size (as malloc reports
// it) to the bytes held and each release subtracts it, so the figures are
// the heap that blocks really occupy, rounding included.
//
// Counting is meant for one thread at a time: the figures are exact only
// while no other thread allocates or frees.
#pragma once

#include <cstdint>

namespace bench {

class AllocationCounter {
 public:
  // Sets the bytes held and the peak to 0 and turns counting on.
  static void Start();
  // Turns counting off; the figures stay readable.
  static void Stop();
  // Bytes allocated minus bytes released since Start (negative when blocks
  // from before Start were released).
  static int64_t Held();
  // The largest value Held had since Start or the last ResetPeak.
  static int64_t Peak();
  static void ResetPeak();
};

}  // namespace bench
