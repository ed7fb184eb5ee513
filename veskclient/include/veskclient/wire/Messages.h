// Message ids of the sensor service and the statuses that its replies carry
// (constants only).
#pragma once

#include <cstdint>

#include "platform/Error.h"

namespace Vesk::Wire {

namespace MessageId {
inline constexpr uint16_t kVersionInfo = 3;
// The request carries a 4-byte sensor type; the reply is a status alone, with no payload.
inline constexpr uint16_t kSensorStatus = 4;
inline constexpr uint16_t kCapabilities = 5;
inline constexpr uint16_t kSettings = 6;
// Pushed by the service with request id 0 while a client is active; the payload is one 24-byte
// activity reading.
inline constexpr uint16_t kActivityReadingChanged = 16;  // sent unasked
inline constexpr uint16_t kStepCounterCurrentReading = 1001;
inline constexpr uint16_t kStepCountAt = 1002;
// The request carries a 16-byte time range; the reply is numbered blocks of 24-byte step records,
// split over chunks.
inline constexpr uint16_t kStepCountHistory = 1003;
inline constexpr uint16_t kActivityCurrentReading = 2001;
inline constexpr uint16_t kActivityAt = 2002;
inline constexpr uint16_t kActivityHistory = 2003;
// The V1 to V3 forms differ in record size and block size; an older service answers only the first
// forms.
inline constexpr uint16_t kKnownPlacesV1 = 3003;
inline constexpr uint16_t kTrackPointsV1 = 3006;
inline constexpr uint16_t kTrackPointsV2 = 3009;
inline constexpr uint16_t kKnownPlacesV2 = 3013;
inline constexpr uint16_t kKnownPlacesV3 = 3014;
inline constexpr uint16_t kPlaceHistory = 3015;
inline constexpr uint16_t kTrackPointsV3 = 3016;
}  // namespace MessageId

namespace Status {
inline constexpr platform::HResult kOk = 0;
// Every chunk of a reply but the last carries this status; the last carries the reply's own
// status.
inline constexpr platform::HResult kMoreData = platform::MakeHResult(0x800700EA);
inline constexpr platform::HResult kNotFound = platform::MakeHResult(0x80070490);
inline constexpr platform::HResult kNotSupported = platform::MakeHResult(0x80070032);
inline constexpr platform::HResult kInvalidArgument = platform::MakeHResult(0x80070057);
inline constexpr platform::HResult kSensorNotAvailable = platform::MakeHResult(0x8007013C);
}  // namespace Status

}  // namespace Vesk::Wire
