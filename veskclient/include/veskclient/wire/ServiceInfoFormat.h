// Wire formats of the service's own messages: the version (3), the sensor
// status request (4), the capability list (5) and the settings list (6).
//
// Version reply (message 3):
//   +0  uint32  version number
//   +4  bytes   8-bit version text, ended by a NUL byte
//
// Sensor status request (message 4): +0 uint32 sensor type. The reply is its
// status alone, with no payload.
//
// Capability and settings lists (messages 5 and 6), 1282 bytes:
//   +0     160 slots of 8 bytes: +0 uint32 id, +4 uint32 value
//   +1280  uint16  number of valid slots, from the first
//
// Pure functions of their arguments, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace Vesk::Wire {

inline constexpr size_t kVersionNumberOffset = 0;
inline constexpr size_t kVersionTextOffset = 4;

inline constexpr size_t kIdValueEntrySize = 8;
inline constexpr size_t kIdValueIdOffset = 0;
inline constexpr size_t kIdValueValueOffset = 4;
inline constexpr size_t kIdValueCapacity = 160;
inline constexpr size_t kIdValueCountOffset = 1280;
inline constexpr size_t kIdValueListSize = 1282;

inline constexpr size_t kSensorStatusRequestSize = 4;

struct IdValue {
  uint32_t id = 0;
  uint32_t value = 0;
};

std::vector<uint8_t> EncodeVersionInfo(uint32_t version, std::string_view text);

// Fails with E_INVALIDARG for more than 160 entries.
std::vector<uint8_t> EncodeIdValueList(std::span<const IdValue> entries);

// The sensor type of a message-4 request; none when the payload is not 4 bytes.
std::optional<uint32_t> DecodeSensorStatusRequest(std::span<const uint8_t> payload);

}  // namespace Vesk::Wire
