// Wire formats of the place records (known places 3003, 3013 and 3014, and
// the place history 3015), little-endian and packed.
//
// PlaceV1, 64 bytes (3003, 3013):
//   +0   uint32  id
//   +4   int32   kind (1 home, 2 work)
//   +8   double  coordinate 1
//   +16  double  coordinate 2
//   +24  double  coordinate 3
//   +32  double  value
//   +40  24 bytes unused (zeros)
//
// PlaceV3, 74 bytes (3014, 3015): bytes 0-39 as PlaceV1, then
//   +40  8 bytes unused (zeros)
//   +48  int64   time stamp, DateTime ticks
//   +56  uint64  first duration, whole seconds
//   +64  uint16  number
//   +66  uint64  second duration, whole seconds
//
// Pure functions of their arguments, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Vesk::Wire {

inline constexpr size_t kPlaceV1Size = 64;
inline constexpr size_t kPlaceV3Size = 74;

inline constexpr size_t kPlaceIdOffset = 0;
inline constexpr size_t kPlaceKindOffset = 4;
inline constexpr size_t kPlaceCoordinate1Offset = 8;
inline constexpr size_t kPlaceCoordinate2Offset = 16;
inline constexpr size_t kPlaceCoordinate3Offset = 24;
inline constexpr size_t kPlaceValueOffset = 32;
inline constexpr size_t kPlaceTimestampOffset = 48;
inline constexpr size_t kPlaceFirstDurationOffset = 56;
inline constexpr size_t kPlaceNumberOffset = 64;
inline constexpr size_t kPlaceSecondDurationOffset = 66;

struct PlaceRecord {
  uint32_t id = 0;
  int32_t kind = 0;
  double coordinate1 = 0.0;
  double coordinate2 = 0.0;
  double coordinate3 = 0.0;
  double value = 0.0;
  // PlaceV3 only.
  int64_t timestamp = 0;
  uint64_t firstDurationSeconds = 0;
  uint16_t number = 0;
  uint64_t secondDurationSeconds = 0;
};

// REQUIRES: out holds kPlaceV1Size (kPlaceV3Size) bytes.
void EncodePlaceV1(const PlaceRecord& place, uint8_t* out);
void EncodePlaceV3(const PlaceRecord& place, uint8_t* out);

std::vector<uint8_t> EncodePlaceV1Blocks(std::span<const PlaceRecord> places);
std::vector<uint8_t> EncodePlaceV3Blocks(std::span<const PlaceRecord> places);

}  // namespace Vesk::Wire
