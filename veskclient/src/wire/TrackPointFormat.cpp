/*
 * Encodes track points in three layouts. Each encoder clears its own record size, then writes the
 * shared fields through EncodeCommon. V2 adds a number. V3 adds the number, a second value and
 * activity flags. The Blocks functions pack a whole list in one layout through EncodeBlocks, with
 * a record-writing lambda.
 */
#include "veskclient/wire/TrackPointFormat.h"

#include "veskclient/wire/HistoryFormat.h"
#include "veskclient/wire/LittleEndian.h"

namespace Vesk::Wire {

namespace {
// The 56 bytes that the three forms share.
void EncodeCommon(const TrackPointRecord& point, uint8_t* out) {
  // Nothing is cleared here, so every caller zeroes the record first.
  StoreLE<double>(out, kTrackCoordinate3Offset, point.coordinate3);
  StoreLE<double>(out, kTrackCoordinate1Offset, point.coordinate1);
  StoreLE<double>(out, kTrackCoordinate2Offset, point.coordinate2);
  StoreLE<int64_t>(out, kTrackTimestampOffset, point.timestamp);
  StoreLE<uint64_t>(out, kTrackDurationOffset, point.durationSeconds);
  StoreLE<double>(out, kTrackValueOffset, point.value);
}
}  // namespace

void EncodeTrackPointV1(const TrackPointRecord& point, uint8_t* out) {
  // out must hold at least kTrackPointV1Size bytes.
  std::memset(out, 0, kTrackPointV1Size);
  EncodeCommon(point, out);
}

void EncodeTrackPointV2(const TrackPointRecord& point, uint8_t* out) {
  // The whole V2 size is cleared before the shared fields and the number are written.
  std::memset(out, 0, kTrackPointV2Size);
  EncodeCommon(point, out);
  StoreLE<uint32_t>(out, kTrackNumberOffset, point.number);
}

void EncodeTrackPointV3(const TrackPointRecord& point, uint8_t* out) {
  // Clearing the full V3 size keeps any padding around the added fields at zero.
  std::memset(out, 0, kTrackPointV3Size);
  EncodeCommon(point, out);
  StoreLE<uint32_t>(out, kTrackNumberOffset, point.number);
  StoreLE<double>(out, kTrackSecondValueOffset, point.secondValue);
  // The flags are written as a 16-bit field, so only the low 16 bits of point.activityFlags end up
  // in the record.
  StoreLE<uint16_t>(out, kTrackActivityFlagsOffset, point.activityFlags);
}

// As in the other formats, an empty span still yields one block with a count of 0.
std::vector<uint8_t> EncodeTrackPointV1Blocks(std::span<const TrackPointRecord> points) {
  return EncodeBlocks(kTrackPointV1Block, points.size(),
                      [&](size_t i, uint8_t* out) { EncodeTrackPointV1(points[i], out); });
}

std::vector<uint8_t> EncodeTrackPointV2Blocks(std::span<const TrackPointRecord> points) {
  return EncodeBlocks(kTrackPointV2Block, points.size(),
                      [&](size_t i, uint8_t* out) { EncodeTrackPointV2(points[i], out); });
}

std::vector<uint8_t> EncodeTrackPointV3Blocks(std::span<const TrackPointRecord> points) {
  return EncodeBlocks(kTrackPointV3Block, points.size(),
                      [&](size_t i, uint8_t* out) { EncodeTrackPointV3(points[i], out); });
}

}  // namespace Vesk::Wire
