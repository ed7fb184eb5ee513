// The payload of message 4 (sensor status) and the replies of messages 3
// (version), 5 (capabilities) and 6 (settings), with their readers.
//
// Message 4's payload, HIDMessage::SensorStatusRequest (its reply's bytes are
// not read, only its status):
//   +0  uint32  SensorType
//
// Message 3, HIDMessage::KinetVersionInfo:
//   +0  uint32  Version
//   +4  char    Text[]   8-bit text, ended by a NUL byte or by the reply's end
//
// Messages 5 and 6, HIDMessage::KinetCapabilities and HIDMessage::KinetSettings,
// share one layout, 1282 bytes:
//   +0     IdValueEntry  Entries[160]   the first Count are valid, in order
//   +1280  uint16        Count
// IdValueEntry, 8 bytes:
//   +0  uint32  Id
//   +4  uint32  Value
//
// The readers take the reply's bytes and its length and read nothing beyond
// either the length or the 160th entry. Pure functions; any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/String.h"
#include "service/HIDMessage.h"
#include "service/LittleEndian.h"

namespace HIDMessage {

struct SensorStatusRequest {
  static constexpr size_t kSensorTypeOffset = 0;
  static constexpr uint16_t kSize = 4;

  static std::array<uint8_t, kSize> Encode(uint32_t sensorType) {
    std::array<uint8_t, kSize> payload{};
    StoreLE<uint32_t>(payload.data(), kSensorTypeOffset, sensorType);
    return payload;
  }
};

struct KinetVersionInfo {
  static constexpr size_t kVersionOffset = 0;
  static constexpr size_t kTextOffset = 4;
  // A reply shorter than this holds no version number.
  static constexpr size_t kMinimumSize = kTextOffset;
};

struct IdValueEntry {
  static constexpr size_t kIdOffset = 0;
  static constexpr size_t kValueOffset = 4;
  static constexpr size_t kSize = 8;

  uint32_t Id = 0;
  uint32_t Value = 0;
};

struct IdValueList {
  static constexpr size_t kEntriesOffset = 0;
  static constexpr size_t kMaxEntries = 160;
  static constexpr size_t kCountOffset = 1280;
  // A reply shorter than this holds no count.
  static constexpr size_t kMinimumSize = kCountOffset + sizeof(uint16_t);
};
static_assert(IdValueList::kEntriesOffset + IdValueList::kMaxEntries * IdValueEntry::kSize == IdValueList::kCountOffset,
              "the 160 entry slots end where the count begins");

struct KinetCapabilities : IdValueList {};
struct KinetSettings : IdValueList {};

// What a message-3 reply says.
struct VersionReply {
  uint32_t Version = 0;
  platform::String Text;  // each byte widened to the code unit of the same value
};

// Reads a message-3 reply; nullopt when it is too short to hold the version.
inline std::optional<VersionReply> ReadVersionInfo(const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || length < KinetVersionInfo::kMinimumSize) return std::nullopt;
  VersionReply reply;
  reply.Version = LoadLE<uint32_t>(bytes, KinetVersionInfo::kVersionOffset);
  const char* text = reinterpret_cast<const char*>(bytes + KinetVersionInfo::kTextOffset);
  size_t available = length - KinetVersionInfo::kTextOffset;
  if (available == 0) return reply;
  const void* nul = std::memchr(text, 0, available);
  size_t size = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : available;
  reply.Text = platform::String::FromLatin1(std::string_view(text, size));
  return reply;
}

// Calls apply(IdValueEntry) for each valid entry of a message-5 or message-6
// reply, in order. Returns false, and calls nothing, when the reply is too
// short to hold its count. A count above 160 stops at the 160th entry; every
// one of the 160 slots lies inside a reply that holds the count.
template <class F>
bool ForEachIdValueEntry(const uint8_t* bytes, uint32_t length, F&& apply) {
  if (bytes == nullptr || length < IdValueList::kMinimumSize) return false;
  size_t count = LoadLE<uint16_t>(bytes, IdValueList::kCountOffset);
  count = std::min(count, IdValueList::kMaxEntries);
  for (size_t i = 0; i < count; ++i) {
    size_t offset = IdValueList::kEntriesOffset + i * IdValueEntry::kSize;
    apply(IdValueEntry{LoadLE<uint32_t>(bytes, offset + IdValueEntry::kIdOffset),
                       LoadLE<uint32_t>(bytes, offset + IdValueEntry::kValueOffset)});
  }
  return true;
}

}  // namespace HIDMessage
