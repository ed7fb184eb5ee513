/*
 * Builds MotionDataSettings objects holding the defaults, both for apps and for the module's class
 * table.
 */
#include "capabilities/MotionDataSettings.h"

#include <memory>

namespace Orvel::Kinet {

// The defaults go through the same setters as any later value.
MotionDataSettings::MotionDataSettings() {
  Setting0Enabled(false);
  Setting1Enabled(false);
  Setting2Value(0);
}

Ref<platform::IInspectable> MotionDataSettingsActivationFactory::ActivateInstance() {
  return std::make_shared<MotionDataSettings>();
}

// A new factory object per call.
platform::Ref<platform::IActivationFactory> MakeMotionDataSettingsFactory() {
  return std::make_shared<MotionDataSettingsActivationFactory>();
}

}  // namespace Orvel::Kinet
