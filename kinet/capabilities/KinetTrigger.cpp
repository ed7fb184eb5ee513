/*
 * Supplies the factory of the static KinetTrigger class, whose three statics hand out the names of
 * the component's background triggers as new strings. The factory cannot construct instances and
 * holds no state.
 */
#include "capabilities/KinetTrigger.h"

#include <memory>

#include "module/ModuleObject.h"
#include "orvel/kinet/Capabilities.h"

namespace Orvel::Kinet {

namespace {

// Each read makes a new string from its literal.
class KinetTriggerActivationFactory final : public platform::NonConstructibleFactory,
                                            public IKinetTriggerStatics,
                                            public ModuleObject {
 public:
  // The factory reports its own class name, not the name of the class it serves.
  platform::String GetRuntimeClassName() const override { return u"Orvel.Kinet.__KinetTriggerActivationFactory"; }

  platform::String PedometerUpdate() override { return platform::String(u"orvel.kinet.pedometerupdate"); }
  platform::String MotionDataCleared() override { return platform::String(u"orvel.kinet.motiondatacleared"); }
  platform::String KinetApiStateChanged() override { return platform::String(u"orvel.kinet.kinetapistatechanged"); }
};

}  // namespace

// Each call makes a new factory object; nothing here keeps or shares one.
platform::Ref<platform::IActivationFactory> MakeKinetTriggerFactory() {
  return std::make_shared<KinetTriggerActivationFactory>();
}

}  // namespace Orvel::Kinet
