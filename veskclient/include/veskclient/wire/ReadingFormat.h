// Wire formats of the 24-byte activity and step-counter records (the replies
// of messages 2001, 2002, 1001 and 1002, the records of the 2003 and 1003
// blocks, and the payload of message 16), and of the 8-byte time that
// messages 2002 and 1002 carry.
//
// Activity reading, 24 bytes:
//   +0   uint64  activity flag set
//   +8   8 bytes unused (written as zeros)
//   +16  int64   time stamp, DateTime ticks
//
// Step-counter reading, 24 bytes (the seconds stand in the reverse order of
// the counts):
//   +0   uint32  first step count
//   +4   uint32  second step count
//   +8   uint32  second step seconds
//   +12  uint32  first step seconds
//   +16  int64   time stamp, DateTime ticks
//
// Time payload, 8 bytes: +0 int64 DateTime ticks.
//
// Pure functions of their arguments, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Vesk::Wire {

inline constexpr size_t kReadingSize = 24;

inline constexpr size_t kActivityFlagsOffset = 0;
inline constexpr size_t kActivityTimestampOffset = 16;

inline constexpr size_t kStepFirstCountOffset = 0;
inline constexpr size_t kStepSecondCountOffset = 4;
inline constexpr size_t kStepSecondSecondsOffset = 8;
inline constexpr size_t kStepFirstSecondsOffset = 12;
inline constexpr size_t kStepTimestampOffset = 16;

inline constexpr size_t kTimePayloadSize = 8;

struct ActivityReading {
  uint64_t activityFlags = 0;
  int64_t timestamp = 0;
};

struct StepReading {
  uint32_t firstStepCount = 0;
  uint32_t secondStepCount = 0;
  uint32_t firstStepSeconds = 0;
  uint32_t secondStepSeconds = 0;
  int64_t timestamp = 0;
};

// REQUIRES (both): out holds kReadingSize bytes.
void EncodeActivityReading(const ActivityReading& reading, uint8_t* out);
void EncodeStepReading(const StepReading& reading, uint8_t* out);

std::vector<uint8_t> EncodeActivityReading(const ActivityReading& reading);
std::vector<uint8_t> EncodeStepReading(const StepReading& reading);

// Replies of messages 2003 and 1003.
std::vector<uint8_t> EncodeActivityBlocks(std::span<const ActivityReading> readings);
std::vector<uint8_t> EncodeStepBlocks(std::span<const StepReading> readings);

// The time of a message-2002 or -1002 request; none unless the payload is 8 bytes.
std::optional<int64_t> DecodeTimePayload(std::span<const uint8_t> payload);

}  // namespace Vesk::Wire
