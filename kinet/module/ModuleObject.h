// Every object of the component counts as a live object of the module while
// it exists; DllCanUnloadNow answers from this count.
#pragma once

#include "platform/Object.h"

namespace Orvel::Kinet {

extern platform::ObjectCounter s_moduleObjects;

// Base of every runtime object of the component.
using ModuleObject = platform::CountedObject<s_moduleObjects>;

}  // namespace Orvel::Kinet
