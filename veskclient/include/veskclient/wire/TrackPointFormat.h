// Wire formats of the track-point records (messages 3006, 3009 and 3016),
// little-endian and packed. The three forms share their first 56 bytes; the
// coordinates stand in the order 3, 1, 2.
//
// TrackPointV1, 56 bytes (3006):
//   +0   8 bytes unused (zeros)
//   +8   double  coordinate 3
//   +16  double  coordinate 1
//   +24  double  coordinate 2
//   +32  int64   time stamp, DateTime ticks
//   +40  uint64  duration, whole seconds
//   +48  double  value
// TrackPointV2, 60 bytes (3009): V1, then
//   +56  uint32  number
// TrackPointV3, 72 bytes (3016): V2, then
//   +60  double  second value
//   +68  2 bytes unused (zeros)
//   +70  uint16  activity flag set
//
// Pure functions of their arguments, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace Vesk::Wire {

inline constexpr size_t kTrackPointV1Size = 56;
inline constexpr size_t kTrackPointV2Size = 60;
inline constexpr size_t kTrackPointV3Size = 72;

inline constexpr size_t kTrackCoordinate3Offset = 8;
inline constexpr size_t kTrackCoordinate1Offset = 16;
inline constexpr size_t kTrackCoordinate2Offset = 24;
inline constexpr size_t kTrackTimestampOffset = 32;
inline constexpr size_t kTrackDurationOffset = 40;
inline constexpr size_t kTrackValueOffset = 48;
inline constexpr size_t kTrackNumberOffset = 56;
inline constexpr size_t kTrackSecondValueOffset = 60;
inline constexpr size_t kTrackActivityFlagsOffset = 70;

struct TrackPointRecord {
  double coordinate1 = 0.0;
  double coordinate2 = 0.0;
  double coordinate3 = 0.0;
  int64_t timestamp = 0;
  uint64_t durationSeconds = 0;
  double value = 0.0;
  uint32_t number = 0;         // V2 and V3
  double secondValue = 0.0;    // V3
  uint16_t activityFlags = 0;  // V3
};

// REQUIRES: out holds the record size of the form.
void EncodeTrackPointV1(const TrackPointRecord& point, uint8_t* out);
void EncodeTrackPointV2(const TrackPointRecord& point, uint8_t* out);
void EncodeTrackPointV3(const TrackPointRecord& point, uint8_t* out);

std::vector<uint8_t> EncodeTrackPointV1Blocks(std::span<const TrackPointRecord> points);
std::vector<uint8_t> EncodeTrackPointV2Blocks(std::span<const TrackPointRecord> points);
std::vector<uint8_t> EncodeTrackPointV3Blocks(std::span<const TrackPointRecord> points);

}  // namespace Vesk::Wire
