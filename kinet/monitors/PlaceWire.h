// Wire records of the place monitor's messages: PlaceV1 in the blocks of
// 3003 and 3013, PlaceV3 in the blocks of 3014 and 3015. Records start at
// byte 4 of their block, so no field can be assumed aligned.
//
// HIDMessage::PlaceV1, 64 bytes, little-endian:
//
//   +0   uint32  Id
//   +4   int32   Kind          PlaceKind; the known-places filter reads it unsigned
//   +8   double  Coordinate1
//   +16  double  Coordinate2
//   +24  double  Coordinate3
//   +32  double  Value
//   +40  24 bytes              not read
//
// HIDMessage::PlaceV3, 74 bytes, little-endian, packed:
//
//   +0   40 bytes              the six fields of PlaceV1, at the same offsets
//   +40  8 bytes               not read
//   +48  int64   Timestamp               DateTime ticks
//   +56  uint64  FirstDurationSeconds    whole seconds
//   +64  uint16  Number
//   +66  uint64  SecondDurationSeconds   whole seconds
//
// Pure readers, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "monitors/HistoryReplies.h"
#include "records/Place.h"
#include "service/LittleEndian.h"

namespace HIDMessage {

struct PlaceV1 {
  static constexpr size_t kSize = 64;
  static constexpr size_t kIdOffset = 0;
  static constexpr size_t kKindOffset = 4;
  static constexpr size_t kCoordinate1Offset = 8;
  static constexpr size_t kCoordinate2Offset = 16;
  static constexpr size_t kCoordinate3Offset = 24;
  static constexpr size_t kValueOffset = 32;

  uint32_t Id = 0;
  uint32_t Kind = 0;
  double Coordinate1 = 0.0;
  double Coordinate2 = 0.0;
  double Coordinate3 = 0.0;
  double Value = 0.0;

  // REQUIRES: record points at 40 readable bytes (any alignment).
  static PlaceV1 Read(const uint8_t* record) {
    return {LoadLE<uint32_t>(record, kIdOffset),        LoadLE<uint32_t>(record, kKindOffset),
            LoadLE<double>(record, kCoordinate1Offset), LoadLE<double>(record, kCoordinate2Offset),
            LoadLE<double>(record, kCoordinate3Offset), LoadLE<double>(record, kValueOffset)};
  }

  Orvel::Kinet::Coordinates Position() const { return {Coordinate1, Coordinate2, Coordinate3}; }

  // A place from the four-value constructor: Timestamp, both durations and
  // Number stay 0.
  platform::Ref<Orvel::Kinet::Place> ToPlace() const {
    return std::make_shared<Orvel::Kinet::Place>(Id, static_cast<Orvel::Kinet::PlaceKind>(Kind), Position(), Value);
  }
};

struct PlaceV3 : PlaceV1 {
  static constexpr size_t kSize = 74;
  static constexpr size_t kTimestampOffset = 48;
  static constexpr size_t kFirstDurationSecondsOffset = 56;
  static constexpr size_t kNumberOffset = 64;
  static constexpr size_t kSecondDurationSecondsOffset = 66;

  int64_t Timestamp = 0;
  uint64_t FirstDurationSeconds = 0;
  uint16_t Number = 0;
  uint64_t SecondDurationSeconds = 0;

  // REQUIRES: record points at kSize readable bytes (any alignment).
  static PlaceV3 Read(const uint8_t* record) {
    PlaceV3 place;
    static_cast<PlaceV1&>(place) = PlaceV1::Read(record);
    place.Timestamp = LoadLE<int64_t>(record, kTimestampOffset);
    place.FirstDurationSeconds = LoadLE<uint64_t>(record, kFirstDurationSecondsOffset);
    place.Number = LoadLE<uint16_t>(record, kNumberOffset);
    place.SecondDurationSeconds = LoadLE<uint64_t>(record, kSecondDurationSecondsOffset);
    return place;
  }

  // A place from the eight-value constructor; the durations are the seconds
  // times 10,000,000, wrapping.
  platform::Ref<Orvel::Kinet::Place> ToPlace() const {
    return std::make_shared<Orvel::Kinet::Place>(Id, static_cast<Orvel::Kinet::PlaceKind>(Kind), Position(), Value,
                                                 platform::DateTime{Timestamp}, SecondsToTimeSpan(FirstDurationSeconds),
                                                 SecondsToTimeSpan(SecondDurationSeconds), uint32_t{Number});
  }
};

}  // namespace HIDMessage
