// Dates, durations, the system clock and the process id.
//
// A DateTime counts 100-nanosecond ticks since 1601-01-01 UTC; a TimeSpan is
// a count of ticks. Tests pin "now" with testing::PinSystemTime. Thread-safe.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int64_t kTicksPerSecond = 10'000'000;

struct DateTime {
  int64_t UniversalTime = 0;
  friend bool operator==(DateTime, DateTime) = default;
};

struct TimeSpan {
  int64_t Duration = 0;
  friend bool operator==(TimeSpan, TimeSpan) = default;
};

// Ticks since 1601-01-01 UTC: the pinned time when one is set, else the
// real clock.
int64_t GetSystemTimeAsFileTime();
uint32_t GetCurrentProcessId();

namespace testing {
void PinSystemTime(int64_t ticks);
void UnpinSystemTime();
}  // namespace testing

}  // namespace platform
