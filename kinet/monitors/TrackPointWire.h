// Wire records of the track-point monitor's messages: TrackPointV1 in the
// blocks of 3006, TrackPointV2 in those of 3009, TrackPointV3 in those of
// 3016. The three forms share their first 56 bytes. All are packed and start
// at byte 4 of their block, so no field can be assumed aligned.
//
// Little-endian; the coordinates stand in the order 3, 1, 2:
//
//   +0   8 bytes                 not read                      V1 V2 V3
//   +8   double  Coordinate3                                   V1 V2 V3
//   +16  double  Coordinate1                                   V1 V2 V3
//   +24  double  Coordinate2                                   V1 V2 V3
//   +32  int64   Timestamp       DateTime ticks                V1 V2 V3
//   +40  uint64  DurationSeconds whole seconds                 V1 V2 V3
//   +48  double  Value                                         V1 V2 V3
//   +56  uint32  Number                                           V2 V3
//   +60  double  SecondValue                                         V3
//   +68  2 bytes                 not read                            V3
//   +70  uint16  ActivityFlags   classified into an Activity         V3
//
// Sizes: V1 56, V2 60, V3 72 bytes. Pure readers, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "monitors/ActivityClassification.h"
#include "monitors/HistoryReplies.h"
#include "records/TrackPoint.h"
#include "service/LittleEndian.h"

namespace HIDMessage {

struct TrackPointV1 {
  static constexpr size_t kSize = 56;
  static constexpr size_t kCoordinate3Offset = 8;
  static constexpr size_t kCoordinate1Offset = 16;
  static constexpr size_t kCoordinate2Offset = 24;
  static constexpr size_t kTimestampOffset = 32;
  static constexpr size_t kDurationSecondsOffset = 40;
  static constexpr size_t kValueOffset = 48;

  double Coordinate3 = 0.0;
  double Coordinate1 = 0.0;
  double Coordinate2 = 0.0;
  int64_t Timestamp = 0;
  uint64_t DurationSeconds = 0;
  double Value = 0.0;

  // REQUIRES: record points at kSize readable bytes (any alignment).
  static TrackPointV1 Read(const uint8_t* record) {
    return {LoadLE<double>(record, kCoordinate3Offset),       LoadLE<double>(record, kCoordinate1Offset),
            LoadLE<double>(record, kCoordinate2Offset),       LoadLE<int64_t>(record, kTimestampOffset),
            LoadLE<uint64_t>(record, kDurationSecondsOffset), LoadLE<double>(record, kValueOffset)};
  }

  Orvel::Kinet::Coordinates Position() const { return {Coordinate1, Coordinate2, Coordinate3}; }

  // Number 0, Mode Activity::None, SecondValue 0.0.
  platform::Ref<Orvel::Kinet::TrackPoint> ToTrackPoint() const {
    return std::make_shared<Orvel::Kinet::TrackPoint>(0u, Position(), Value, SecondsToTimeSpan(DurationSeconds),
                                                      platform::DateTime{Timestamp});
  }
};

struct TrackPointV2 : TrackPointV1 {
  static constexpr size_t kSize = 60;
  static constexpr size_t kNumberOffset = 56;

  uint32_t Number = 0;

  // REQUIRES: record points at kSize readable bytes (any alignment).
  static TrackPointV2 Read(const uint8_t* record) {
    TrackPointV2 point;
    static_cast<TrackPointV1&>(point) = TrackPointV1::Read(record);
    point.Number = LoadLE<uint32_t>(record, kNumberOffset);
    return point;
  }

  // Mode Activity::None, SecondValue 0.0.
  platform::Ref<Orvel::Kinet::TrackPoint> ToTrackPoint() const {
    return std::make_shared<Orvel::Kinet::TrackPoint>(Number, Position(), Value, SecondsToTimeSpan(DurationSeconds),
                                                      platform::DateTime{Timestamp});
  }
};

struct TrackPointV3 : TrackPointV2 {
  static constexpr size_t kSize = 72;
  static constexpr size_t kSecondValueOffset = 60;
  static constexpr size_t kActivityFlagsOffset = 70;

  double SecondValue = 0.0;
  uint16_t ActivityFlags = 0;

  // REQUIRES: record points at kSize readable bytes (any alignment).
  static TrackPointV3 Read(const uint8_t* record) {
    TrackPointV3 point;
    static_cast<TrackPointV2&>(point) = TrackPointV2::Read(record);
    point.SecondValue = LoadLE<double>(record, kSecondValueOffset);
    point.ActivityFlags = LoadLE<uint16_t>(record, kActivityFlagsOffset);
    return point;
  }

  // Mode is the classification of ActivityFlags widened to 64 bits.
  platform::Ref<Orvel::Kinet::TrackPoint> ToTrackPoint() const {
    return std::make_shared<Orvel::Kinet::TrackPoint>(
        Number, Position(), Value, SecondsToTimeSpan(DurationSeconds), platform::DateTime{Timestamp},
        Orvel::Kinet::ClassifyActivityFlags(uint64_t{ActivityFlags}), SecondValue);
  }
};

}  // namespace HIDMessage
