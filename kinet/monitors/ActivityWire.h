// Wire record of the activity monitor's messages (replies to 2001 and 2002,
// the records of 2003 blocks, the payload of the unsolicited message 16).
//
// HIDMessage::ActivityMonitorReading, 24 bytes, little-endian:
//
//   +0   uint64  ActivityFlags   flag set, classified into an Activity
//   +8   8 bytes                 not read
//   +16  int64   Timestamp       DateTime ticks
//
// Pure readers, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "monitors/ActivityClassification.h"
#include "records/ActivityMonitorReading.h"
#include "service/HIDMessage.h"
#include "service/LittleEndian.h"

namespace HIDMessage {

struct ActivityMonitorReading {
  static constexpr size_t kSize = 24;
  static constexpr size_t kActivityFlagsOffset = 0;
  static constexpr size_t kTimestampOffset = 16;

  uint64_t ActivityFlags = 0;
  int64_t Timestamp = 0;

  // REQUIRES: record points at kSize readable bytes (any alignment).
  static ActivityMonitorReading Read(const uint8_t* record) {
    return {LoadLE<uint64_t>(record, kActivityFlagsOffset), LoadLE<int64_t>(record, kTimestampOffset)};
  }

  // The public reading: Mode is the classification of ActivityFlags, the
  // timestamp is taken as it stands.
  platform::Ref<Orvel::Kinet::ActivityMonitorReading> ToReading() const {
    return std::make_shared<Orvel::Kinet::ActivityMonitorReading>(Orvel::Kinet::ClassifyActivityFlags(ActivityFlags),
                                                                  platform::DateTime{Timestamp});
  }
};

}  // namespace HIDMessage
