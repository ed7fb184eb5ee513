// The module's class table: every activatable runtime class of the component
// with the maker of its activation factory, and the two operations behind the
// module's exported entry points. Thread-safe.
#pragma once

#include <span>
#include <string_view>

#include "platform/Activation.h"
#include "platform/Error.h"

namespace Orvel::Kinet {

struct ClassEntry {
  std::u16string_view runtimeClassName;
  platform::Ref<platform::IActivationFactory> (*makeFactory)();
};

std::span<const ClassEntry> ClassTable();

// The factory of a class of the table; fails with REGDB_E_CLASSNOTREG for a
// name that is not in it.
platform::Ref<platform::IActivationFactory> GetClassFactory(const platform::String& runtimeClassName);

// The bodies of the exported DllGetActivationFactory and DllCanUnloadNow:
// every failure becomes its HRESULT here.
platform::HResult GetModuleActivationFactory(const platform::String& runtimeClassName,
                                             platform::Ref<platform::IActivationFactory>* factory) noexcept;
// S_OK when no object of the module is alive, S_FALSE otherwise.
platform::HResult CanUnloadModuleNow() noexcept;

}  // namespace Orvel::Kinet
