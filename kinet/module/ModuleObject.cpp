/*
 * Defines the single counter of live module objects that CanUnloadModuleNow reads.
 */
#include "module/ModuleObject.h"

namespace Orvel::Kinet {

platform::ObjectCounter s_moduleObjects;

}  // namespace Orvel::Kinet
