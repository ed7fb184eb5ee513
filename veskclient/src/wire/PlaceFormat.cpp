/*
 * Encodes place records in two layouts. V3 starts as a V1 record and appends its own fields. Each
 * layout can be written into a caller buffer one record at a time, or as a whole list through
 * EncodeBlocks.
 */
#include "veskclient/wire/PlaceFormat.h"

#include "veskclient/wire/HistoryFormat.h"
#include "veskclient/wire/LittleEndian.h"

namespace Vesk::Wire {

void EncodePlaceV1(const PlaceRecord& place, uint8_t* out) {
  // out must hold at least kPlaceV1Size bytes. Zeroing first leaves any gaps between fields at
  // zero.
  std::memset(out, 0, kPlaceV1Size);
  StoreLE<uint32_t>(out, kPlaceIdOffset, place.id);
  StoreLE<int32_t>(out, kPlaceKindOffset, place.kind);
  StoreLE<double>(out, kPlaceCoordinate1Offset, place.coordinate1);
  StoreLE<double>(out, kPlaceCoordinate2Offset, place.coordinate2);
  StoreLE<double>(out, kPlaceCoordinate3Offset, place.coordinate3);
  StoreLE<double>(out, kPlaceValueOffset, place.value);
}

void EncodePlaceV3(const PlaceRecord& place, uint8_t* out) {
  static_assert(kPlaceV3Size > kPlaceV1Size);
  // The third form opens with the first form's fields at the same offsets;
  // its own fields cover every byte from 48 to its end.
  EncodePlaceV1(place, out);
  StoreLE<int64_t>(out, kPlaceTimestampOffset, place.timestamp);
  StoreLE<uint64_t>(out, kPlaceFirstDurationOffset, place.firstDurationSeconds);
  StoreLE<uint16_t>(out, kPlaceNumberOffset, place.number);
  StoreLE<uint64_t>(out, kPlaceSecondDurationOffset, place.secondDurationSeconds);
}

std::vector<uint8_t> EncodePlaceV1Blocks(std::span<const PlaceRecord> places) {
  // The lambda captures the span by reference. This is fine because EncodeBlocks calls it only
  // during this call.
  return EncodeBlocks(kPlaceV1Block, places.size(), [&](size_t i, uint8_t* out) { EncodePlaceV1(places[i], out); });
}

std::vector<uint8_t> EncodePlaceV3Blocks(std::span<const PlaceRecord> places) {
  return EncodeBlocks(kPlaceV3Block, places.size(), [&](size_t i, uint8_t* out) { EncodePlaceV3(places[i], out); });
}

}  // namespace Vesk::Wire
