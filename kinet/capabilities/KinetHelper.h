// KinetHelper: the component's service queries (version, capabilities,
// sensor check, support, settings) with their process-wide caches and lock,
// and the factory that carries the public statics.
//
// The queries block the calling thread (always a pool thread) while they
// obtain the connection, send their requests and release the connection.
// Lock order: s_lock before the registry's s_clientLock and the link's locks.
#pragma once

#include <cstdint>

#include "orvel/kinet/Enums.h"
#include "platform/Activation.h"
#include "platform/Async.h"
#include "platform/Collections.h"
#include "platform/Object.h"
#include "platform/Sync.h"
#include "service/HIDMessage.h"

class VeskServiceClientHelper;

namespace Orvel::Kinet {

class ApiSupportedCapabilities;
class ApiVersionInfo;
class MotionDataSettings;
class HidController;

class KinetHelper final {
 public:
  KinetHelper() = delete;

  // Fills target from message 3; returns 0, or the failure or reply status
  // (0x8007000D for a status-0 reply too short to hold the version).
  static int32_t QueryApiVersion(ApiVersionInfo* target);
  // The cached capability record (fetched once, on success); null when
  // nothing could be learned. Never throws an HResultError.
  static platform::Ref<ApiSupportedCapabilities> GetApiSupportedCapabilities();
  // Returns when the service accepts the sensor type; throws otherwise.
  static void CheckSensorAvailability(SensorType type);
  // Whether the device supports the sensor type. The first status message 4
  // returns for a type is kept until unload, except the statuses that are
  // not the service's answer: a time-out (0x80004005), a reply that the
  // time-out cut after a "more data" chunk (0x800700EA) and an inactive
  // client (0x8007048C). Those answer false and are asked again, like
  // failures before a status.
  static platform::Ref<platform::IAsyncOperation<bool>> IsSupportedAsync(SensorType type);
  static bool QuerySensorSupported(SensorType type);
  // Never null: the defaults when reading the settings failed.
  static platform::Ref<MotionDataSettings> ReadMotionDataSettings();
  static void ReleaseHidController(const platform::Ref<HidController>& controller, HIDClientId id);

  // The support level of GetSupportLevelAsync: 3, 2 or 1 from the cached
  // capabilities (1 when there are none).
  static uint32_t ComputeSupportLevel();
  // The rule itself; capabilities may be null.
  static uint32_t SupportLevelOf(const ApiSupportedCapabilities* capabilities);

  // Request builders of messages 3, 4, 5 and 6 on the link. Each passes the
  // status and the reply length from InvokeGeneral unchanged (callers set
  // both to 0 first and read the reply only within the length).
  static ReplyBuffer<HIDMessage::KinetVersionInfo> RequestVersionInfo(VeskServiceClientHelper& link, int32_t& status,
                                                                      uint32_t& length);
  static ReplyBuffer<HIDMessage::KinetCapabilities> RequestCapabilities(VeskServiceClientHelper& link, int32_t& status,
                                                                        uint32_t& length);
  static ReplyBuffer<HIDMessage::KinetSettings> RequestSettings(VeskServiceClientHelper& link, int32_t& status,
                                                                uint32_t& length);
  // Message 4 with the sensor type as its 4-byte little-endian payload.
  static ReplyBuffer<void> RequestSensorStatus(VeskServiceClientHelper& link, int32_t& status, uint32_t& length,
                                               SensorType type);
  // REQUIRES: sensorType points at the 4 payload bytes; they must live for
  // the call only.
  static ReplyBuffer<void> SendSensorStatusRequest(VeskServiceClientHelper& link, int32_t& status, uint32_t& length,
                                                   const uint8_t* sensorType);

  // Created at module load, never destroyed.
  static platform::CriticalSection& s_lock;

 private:
  // The capability cache: null until the first successful fetch, then the
  // same object until unload. s_capabilitiesLock serialises the fills: it is
  // held across a fetch (lock order: before s_clientLock and the link's
  // locks; never taken under s_lock), so concurrent first calls make one
  // fetch, whose connection user (id 9) no other fetch can release under it.
  // Created at module load, never destroyed, like s_lock.
  static platform::CriticalSection& s_capabilitiesLock;
  static platform::Ref<ApiSupportedCapabilities> s_capabilities;
  // Answers of QuerySensorSupported by sensor type. Guarded by s_lock.
  static platform::Ref<platform::Map<SensorType, bool>> s_supportCache;
};

// The factory of "Orvel.Kinet.KinetHelper" for the module's class table.
platform::Ref<platform::IActivationFactory> MakeKinetHelperFactory();

}  // namespace Orvel::Kinet
