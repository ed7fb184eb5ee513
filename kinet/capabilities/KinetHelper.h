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

namespace Orvel::Kinet {

class ApiSupportedCapabilities;
class ApiVersionInfo;
class MotionDataSettings;
class HidController;

class KinetHelper final {
 public:
  KinetHelper() = delete;

  // Fills target from message 3; returns 0, or the failure or reply status.
  static int32_t QueryApiVersion(ApiVersionInfo* target);
  // The cached capability record (fetched once, on success); null when
  // nothing could be learned. Never throws an HResultError.
  static platform::Ref<ApiSupportedCapabilities> GetApiSupportedCapabilities();
  // Returns when the service accepts the sensor type; throws otherwise.
  static void CheckSensorAvailability(SensorType type);
  // Whether the device supports the sensor type, answered once per type.
  static platform::Ref<platform::IAsyncOperation<bool>> IsSupportedAsync(SensorType type);
  static bool QuerySensorSupported(SensorType type);
  // Never null: the defaults when reading the settings failed.
  static platform::Ref<MotionDataSettings> ReadMotionDataSettings();
  static void ReleaseHidController(const platform::Ref<HidController>& controller, HIDClientId id);

  // Created at module load, never destroyed.
  static platform::CriticalSection& s_lock;
};

// The factory of "Orvel.Kinet.KinetHelper" for the module's class table.
platform::Ref<platform::IActivationFactory> MakeKinetHelperFactory();

}  // namespace Orvel::Kinet
