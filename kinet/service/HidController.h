// The connection registry: which users (HIDClientId) hold the connection to
// the sensor service, creation of the link on first use, and switching the
// outside client on and off.
//
// All three asynchronous operations run on the pool and serialise on
// s_clientLock, which is held across the waits for the link's creation and
// the outside activation and deactivation. Lock order: KinetHelper::s_lock
// before s_clientLock; the registry takes no other lock while holding it.
#pragma once

#include "module/ModuleObject.h"
#include "orvel/kinet/Enums.h"
#include "platform/Async.h"
#include "platform/Object.h"
#include "service/VeskServiceClientHelper.h"

namespace Orvel::Kinet {

class IHidControllerPublicNonVirtuals : public virtual platform::IInspectable {};

class HidController final : public IHidControllerPublicNonVirtuals, public ModuleObject {
 public:
  HidController() = default;
  ~HidController() override;
  platform::String GetRuntimeClassName() const override { return u"Orvel.Kinet.HidController"; }

  // Registers id, creates the link on first use, sets the request time-out
  // to 5000 ms and activates the outside client when it is inactive.
  // Completes with the one controller; fails with 0x80070032 "Kinet is not
  // supported on this device" when the device has no sensor service.
  static platform::Ref<platform::IAsyncOperation<platform::Ref<HidController>>> GetControllerAsync(HIDClientId id);

  // Registers id and activates the outside client (every time).
  platform::Task<void> ActivateAsync(HIDClientId id);
  // Unregisters id (any monitor id 0-3, or any id outside 4-11, drops all ids
  // outside 4-11) and deactivates the outside client when none is left.
  platform::Task<void> DeactivateAsync(HIDClientId id);

  // The link, or null; takes no lock.
  static platform::Ref<VeskServiceClientHelper> GetServiceHelper();

 private:
  // REQUIRES: s_clientLock is held.
  static void EnsureServiceHelper();
};

}  // namespace Orvel::Kinet
