// The live objects of this library, for DllCanUnloadNow.
#pragma once

#include "platform/Object.h"

namespace Orvel::Internal::VeskClient {

inline platform::ObjectCounter s_objectCounter;

using CountedObject = platform::CountedObject<s_objectCounter>;

}  // namespace Orvel::Internal::VeskClient
