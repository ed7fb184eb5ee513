// The two entry points that the platform looks up in the module.
#include "module/ClassTable.h"

extern "C" [[gnu::visibility("default")]] platform::HResult DllGetActivationFactory(
    const platform::String& runtimeClassName, platform::Ref<platform::IActivationFactory>* factory) noexcept {
  return Orvel::Kinet::GetModuleActivationFactory(runtimeClassName, factory);
}

extern "C" [[gnu::visibility("default")]] platform::HResult DllCanUnloadNow() noexcept {
  return Orvel::Kinet::CanUnloadModuleNow();
}
