/*
 * Reports wall-clock time as 100-nanosecond ticks counted from 1601-01-01, unless a test has
 * pinned a fixed value, and reports the process id. The pinned value sits in one atomic, so
 * readers see either a whole pinned value or the unpinned marker.
 */
#include "platform/Time.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <ctime>

namespace platform {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochSeconds = 11'644'473'600;
// Marks the unpinned state, so pinning INT64_MIN acts the same as unpinning.
constexpr int64_t kNotPinned = INT64_MIN;

std::atomic<int64_t> s_pinnedTicks{kNotPinned};

}  // namespace

int64_t GetSystemTimeAsFileTime() {
  const int64_t pinned = s_pinnedTicks.load(std::memory_order_acquire);
  if (pinned != kNotPinned) return pinned;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Example: tv_sec 0 and tv_nsec 250 give 11,644,473,600 × kTicksPerSecond + 2. Nanoseconds below
  // a whole tick are dropped.
  return (static_cast<int64_t>(now.tv_sec) + kUnixEpochSeconds) * kTicksPerSecond + now.tv_nsec / 100;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

namespace testing {
void PinSystemTime(int64_t ticks) { s_pinnedTicks.store(ticks, std::memory_order_release); }
void UnpinSystemTime() { s_pinnedTicks.store(kNotPinned, std::memory_order_release); }
}  // namespace testing

}  // namespace platform
