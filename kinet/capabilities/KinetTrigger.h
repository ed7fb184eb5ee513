// KinetTrigger: the static class whose factory carries the names of the
// component's three background triggers. No state; any thread.
#pragma once

#include "platform/Activation.h"

namespace Orvel::Kinet {

// The factory of "Orvel.Kinet.KinetTrigger" (IKinetTriggerStatics) for the
// module's class table; apps cannot construct the class.
platform::Ref<platform::IActivationFactory> MakeKinetTriggerFactory();

}  // namespace Orvel::Kinet
