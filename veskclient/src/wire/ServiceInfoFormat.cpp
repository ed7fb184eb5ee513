/*
 * Builds service information payloads. One is a version number followed by text, and the other is
 * a fixed-size list of id/value pairs with a count. It also decodes a sensor status request, which
 * is a single uint32.
 */
#include "veskclient/wire/ServiceInfoFormat.h"

#include "platform/Error.h"
#include "veskclient/wire/LittleEndian.h"

namespace Vesk::Wire {

std::vector<uint8_t> EncodeVersionInfo(uint32_t version, std::string_view text) {
  // One extra zero byte ends the text. Example: the text "abc" gives kVersionTextOffset plus 4
  // bytes.
  std::vector<uint8_t> bytes(kVersionTextOffset + text.size() + 1, 0);
  StoreLE<uint32_t>(bytes.data(), kVersionNumberOffset, version);
  for (size_t i = 0; i < text.size(); ++i) bytes[kVersionTextOffset + i] = static_cast<uint8_t>(text[i]);
  return bytes;
}

std::vector<uint8_t> EncodeIdValueList(std::span<const IdValue> entries) {
  // Too many entries throws rather than silently truncating the list.
  if (entries.size() > kIdValueCapacity) platform::Throw(platform::hresult::kInvalidArgument);
  // The list always has the full fixed size. Slots after the last entry stay zero.
  std::vector<uint8_t> bytes(kIdValueListSize, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    size_t slot = i * kIdValueEntrySize;
    StoreLE<uint32_t>(bytes.data(), slot + kIdValueIdOffset, entries[i].id);
    StoreLE<uint32_t>(bytes.data(), slot + kIdValueValueOffset, entries[i].value);
  }
  StoreLE<uint16_t>(bytes.data(), kIdValueCountOffset, static_cast<uint16_t>(entries.size()));
  return bytes;
}

std::optional<uint32_t> DecodeSensorStatusRequest(std::span<const uint8_t> payload) {
  // Any payload that is not exactly the request size is rejected.
  if (payload.size() != kSensorStatusRequestSize) return std::nullopt;
  return LoadLE<uint32_t>(payload.data(), 0);
}

}  // namespace Vesk::Wire
