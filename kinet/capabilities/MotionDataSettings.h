// MotionDataSettings: the user's motion-data settings (two flags and a
// value), with its activation factory.
//
// A plain holder of values: no lock, no thread affinity. KinetHelper fills a
// new one per settings query; apps may also create one, which reads the
// defaults. Setters store any value unchanged.
#pragma once

#include <cstdint>

#include "module/ModuleObject.h"
#include "orvel/kinet/Capabilities.h"
#include "platform/Activation.h"

namespace Orvel::Kinet {

class MotionDataSettings final : public IMotionDataSettingsPublicNonVirtuals, public ModuleObject {
 public:
  // false, false, 0.
  MotionDataSettings();

  platform::String GetRuntimeClassName() const override { return kMotionDataSettingsClass; }

  bool Setting0Enabled() const override { return m_setting0Enabled; }
  void Setting0Enabled(bool value) override { m_setting0Enabled = value; }
  bool Setting1Enabled() const override { return m_setting1Enabled; }
  void Setting1Enabled(bool value) override { m_setting1Enabled = value; }
  int32_t Setting2Value() const override { return m_setting2Value; }
  void Setting2Value(int32_t value) override { m_setting2Value = value; }

 private:
  bool m_setting0Enabled = false;
  bool m_setting1Enabled = false;
  int32_t m_setting2Value = 0;
};

class MotionDataSettingsActivationFactory final : public platform::IActivationFactory, public ModuleObject {
 public:
  platform::String GetRuntimeClassName() const override { return u"Orvel.Kinet.__MotionDataSettingsActivationFactory"; }
  // A new object with the defaults.
  Ref<platform::IInspectable> ActivateInstance() override;
};

// The factory of "Orvel.Kinet.MotionDataSettings" for the class table.
platform::Ref<platform::IActivationFactory> MakeMotionDataSettingsFactory();

}  // namespace Orvel::Kinet
