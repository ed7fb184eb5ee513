// The request descriptor, the reply buffer and the message ids of the link.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace HIDMessage {

// What a request builder hands to VeskServiceClientHelper::InvokeGeneral.
// The payload must live for the call only: it is copied into the outgoing
// message before the message is sent.
struct Request {
  uint16_t MessageId = 0;
  const uint8_t* Payload = nullptr;  // null: no payload
  uint16_t PayloadLength = 0;
};

// The payload of every history query:
//   +0  int64 Start  (DateTime ticks, little-endian)
//   +8  int64 End    (DateTime ticks, little-endian)
struct TimeRange {
  int64_t Start = 0;
  int64_t End = 0;

  static constexpr uint16_t kSize = 16;
  std::array<uint8_t, kSize> Encode() const;
};

// Reply structures: tags that name how a caller reads the bytes of a reply.
// The bytes are whatever the service sent; readers check the length.
struct KinetVersionInfo;
struct KinetCapabilities;
struct KinetSettings;
struct ActivityMonitorReading;
struct StepCounterReading;

}  // namespace HIDMessage

enum class HIDMessageId : uint16_t {
  KinetVersionInfo = 3,
  SensorStatus = 4,
  KinetCapabilities = 5,
  KinetSettings = 6,
  ActivityReadingChanged = 16,
  StepCounterCurrentReading = 1001,
  StepCountAt = 1002,
  StepCountHistory = 1003,
  ActivityCurrentReading = 2001,
  ActivityAt = 2002,
  ActivityHistory = 2003,
  KnownPlacesV1 = 3003,
  TrackPointsV1 = 3006,
  TrackPointsV2 = 3009,
  KnownPlacesV2 = 3013,
  KnownPlacesV3 = 3014,
  PlaceHistory = 3015,
  TrackPointsV3 = 3016,
};

// The whole reply of one request under shared ownership (one heap array,
// released by array delete), or null when no reply was built. TReply only
// names the structure the caller reads; the length travels beside it.
template <class TReply>
class ReplyBuffer {
 public:
  ReplyBuffer() = default;
  explicit ReplyBuffer(std::shared_ptr<uint8_t[]> bytes) : m_bytes(std::move(bytes)) {}
  template <class TOther>
  explicit ReplyBuffer(const ReplyBuffer<TOther>& other) : m_bytes(other.Shared()) {}

  explicit operator bool() const { return static_cast<bool>(m_bytes); }
  const uint8_t* Bytes() const { return m_bytes.get(); }
  const std::shared_ptr<uint8_t[]>& Shared() const { return m_bytes; }
  void Reset() { m_bytes.reset(); }

 private:
  std::shared_ptr<uint8_t[]> m_bytes;
};
