// ActivityMonitorReading: an activity and the time at which it held, with
// its activation factory.
//
// A plain holder of values: no lock, no thread affinity. The activity
// monitor builds readings with the value constructor on worker threads and
// hands them out shared; apps create them through the factory.
#pragma once

#include "module/ModuleObject.h"
#include "orvel/kinet/Records.h"
#include "platform/Activation.h"

namespace Orvel::Kinet {

class ActivityMonitorReading final : public IActivityMonitorReadingPublicNonVirtuals, public ModuleObject {
 public:
  // Mode Activity::Unknown, Timestamp 0.
  ActivityMonitorReading() = default;
  ActivityMonitorReading(Activity mode, DateTime timestamp);

  platform::String GetRuntimeClassName() const override { return kActivityMonitorReadingClass; }

  Activity Mode() const override { return m_mode; }
  void Mode(Activity value) override { m_mode = value; }
  DateTime Timestamp() const override { return m_timestamp; }
  void Timestamp(DateTime value) override { m_timestamp = value; }

 private:
  Activity m_mode = Activity::Unknown;
  DateTime m_timestamp{};
};

class ActivityMonitorReadingActivationFactory final : public platform::IActivationFactory,
                                                      public IActivityMonitorReadingFactory,
                                                      public ModuleObject {
 public:
  platform::String GetRuntimeClassName() const override {
    return u"Orvel.Kinet.__ActivityMonitorReadingActivationFactory";
  }
  Ref<platform::IInspectable> ActivateInstance() override;
  Ref<IActivityMonitorReadingPublicNonVirtuals> Create1(Activity mode, DateTime timestamp) override;
};

// The factory of "Orvel.Kinet.ActivityMonitorReading" for the class table.
platform::Ref<platform::IActivationFactory> MakeActivityMonitorReadingFactory();

}  // namespace Orvel::Kinet
