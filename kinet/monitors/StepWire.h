// Wire record of the step counter's messages (replies to 1001 and 1002, the
// records of 1003 blocks), and the time points those messages carry.
//
// HIDMessage::StepCounterReading, 24 bytes, little-endian, packed; the
// seconds stand in the reverse order of the counts:
//
//   +0   uint32  FirstStepCount
//   +4   uint32  SecondStepCount
//   +8   uint32  SecondStepSeconds   whole seconds
//   +12  uint32  FirstStepSeconds    whole seconds
//   +16  int64   Timestamp           DateTime ticks
//
// Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "monitors/HistoryReplies.h"
#include "platform/Time.h"
#include "records/StepCounterReading.h"
#include "service/HIDMessage.h"
#include "service/LittleEndian.h"

namespace HIDMessage {

// How a reply's time stamp reaches the public reading: as received
// (message 1001) or cut to its whole second (messages 1002 and 1003).
enum class StepTimestamp { AsReceived, WholeSecond };

// The time stamp cut to its whole second, the remainder taken from the value
// read as unsigned: a negative time becomes a value that is not a whole
// second of the signed time line (-1 becomes -9,551,616).
constexpr int64_t WholeSecondCut(int64_t timestamp) {
  const auto bits = static_cast<uint64_t>(timestamp);
  return static_cast<int64_t>(bits - bits % static_cast<uint64_t>(platform::kTicksPerSecond));
}

struct StepCounterReading {
  static constexpr size_t kSize = 24;
  static constexpr size_t kFirstStepCountOffset = 0;
  static constexpr size_t kSecondStepCountOffset = 4;
  static constexpr size_t kSecondStepSecondsOffset = 8;
  static constexpr size_t kFirstStepSecondsOffset = 12;
  static constexpr size_t kTimestampOffset = 16;

  uint32_t FirstStepCount = 0;
  uint32_t SecondStepCount = 0;
  uint32_t SecondStepSeconds = 0;
  uint32_t FirstStepSeconds = 0;
  int64_t Timestamp = 0;

  // REQUIRES: record points at kSize readable bytes (any alignment).
  static StepCounterReading Read(const uint8_t* record) {
    return {LoadLE<uint32_t>(record, kFirstStepCountOffset), LoadLE<uint32_t>(record, kSecondStepCountOffset),
            LoadLE<uint32_t>(record, kSecondStepSecondsOffset), LoadLE<uint32_t>(record, kFirstStepSecondsOffset),
            LoadLE<int64_t>(record, kTimestampOffset)};
  }

  // The public reading, built with the five-value constructor; durations are
  // the seconds times 10,000,000 (at most 4,294,967,295 s, so no overflow).
  platform::Ref<Orvel::Kinet::StepCounterReading> ToReading(StepTimestamp timestamp) const {
    return std::make_shared<Orvel::Kinet::StepCounterReading>(
        FirstStepCount, SecondsToTimeSpan(FirstStepSeconds), SecondStepCount, SecondsToTimeSpan(SecondStepSeconds),
        platform::DateTime{timestamp == StepTimestamp::WholeSecond ? WholeSecondCut(Timestamp) : Timestamp});
  }
};

// Whether the current reading answers for time: now - time, read as
// unsigned, is below one second (time not later than now and at most
// 9,999,999 ticks earlier).
constexpr bool InCurrentReadingWindow(int64_t now, int64_t time) {
  return static_cast<uint64_t>(now) - static_cast<uint64_t>(time) < static_cast<uint64_t>(platform::kTicksPerSecond);
}

// The 999-millisecond point of time's second: time - r + 9,990,000, with r
// the remainder of time / 10,000,000 carrying the sign of time (truncating
// division). Message 1002 and the start of a 1003 range. Wraps rather than
// overflowing at the ends of the range.
constexpr int64_t Signed999MsPoint(int64_t time) {
  const int64_t remainder = time % platform::kTicksPerSecond;
  return static_cast<int64_t>(static_cast<uint64_t>(time) - static_cast<uint64_t>(remainder) + 9'990'000u);
}

// The same point with r taken from time read as unsigned: the end of a 1003
// range. Equal to Signed999MsPoint for time >= 0.
constexpr int64_t Unsigned999MsPoint(int64_t time) {
  const auto bits = static_cast<uint64_t>(time);
  return static_cast<int64_t>(bits - bits % static_cast<uint64_t>(platform::kTicksPerSecond) + 9'990'000u);
}

}  // namespace HIDMessage
