// The loop that times a figure and its floor in turn within one benchmark
// iteration: both go through the same loop, so that timing costs them alike.
// Callable from any thread.
#pragma once

#include <chrono>

namespace bench {

// Nanoseconds that count runs of work() take.
template <class Work>
double TimeRuns(int count, Work work) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) work();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace bench
