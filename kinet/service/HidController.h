// The connection registry: which users (HIDClientId) hold the connection to
// the sensor service, creation of the link on first use, and switching the
// outside client on and off.
//
// All three asynchronous operations run on the pool and serialise on
// s_clientLock, which is held across the waits for the link's creation and
// the outside activation and deactivation. Lock order: KinetHelper::s_lock
// before s_clientLock; the registry takes no other lock while holding it.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "module/ModuleObject.h"
#include "orvel/kinet/Enums.h"
#include "platform/Async.h"
#include "platform/Object.h"
#include "platform/Sync.h"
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

  // Not part of the registry's contract: the registered ids, for tests.
  // Takes s_clientLock.
  static std::vector<HIDClientId> RegisteredIdsForTesting();

 private:
  // REQUIRES: s_clientLock is held.
  static void EnsureServiceHelper();

  // Created once, by the first GetControllerAsync that gets past its locked
  // section; held until unload.
  static platform::Ref<HidController> s_instance;
  static std::once_flag s_instanceOnce;
};

// Guards the registry, the creation of the link, the time-out store and
// every activation and deactivation of the outside client. Created at load;
// deleted (and set to null) by the destructor of the one controller at
// unload, never when no controller was created.
extern platform::CriticalSection* s_clientLock;

// The registry: an id is registered while it is a key (every value is true).
// Created at load, empty; guarded by s_clientLock.
extern platform::Ref<std::map<HIDClientId, bool>> s_clients;

}  // namespace Orvel::Kinet
