/*
 * Checks the time helpers against the Unix clock, pins the time for tests, and compares the
 * process id with getpid.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>

#include "platform/Time.h"

namespace platform {
namespace {

int64_t UnixSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

TEST(TimeTest, SystemTimeCountsTicksSince1601) {
  const int64_t before = UnixSeconds();
  const int64_t ticks = GetSystemTimeAsFileTime();
  const int64_t after = UnixSeconds();
  // Integer division drops the fraction of a second, so the seconds read before and after bracket
  // the value even across a second boundary.
  const int64_t seconds = ticks / kTicksPerSecond - 11'644'473'600;  // back to the Unix epoch
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
}

TEST(TimeTest, APinnedTimeHoldsUntilUnpinned) {
  constexpr int64_t kPinned = 132'537'600'000'000'000;  // 2021-01-01 UTC
  testing::PinSystemTime(kPinned);
  EXPECT_EQ(GetSystemTimeAsFileTime(), kPinned);
  EXPECT_EQ(GetSystemTimeAsFileTime(), kPinned);
  testing::UnpinSystemTime();
  // Once unpinned, the real clock again reads later than the pinned value.
  EXPECT_GT(GetSystemTimeAsFileTime(), kPinned);
}

TEST(TimeTest, ProcessIdIsThisProcess) { EXPECT_EQ(GetCurrentProcessId(), static_cast<uint32_t>(getpid())); }

}  // namespace
}  // namespace platform
