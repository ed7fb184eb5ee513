// Activation by runtime class name.
//
// GetActivationFactory("A.B.C.D") first asks the platform's own classes, then
// the modules named by the name's namespace prefixes, longest first
// ("A.B.C", "A.B", "A"): module "A.B.C" is the shared library
// "libA.B.C.so", found beside the platform library or on the loader's search
// path, loaded once and never unloaded. A module exports the two C entry
// points declared below. Thread-safe.
#pragma once

#include <functional>
#include <string_view>

#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/String.h"

namespace platform {

class IActivationFactory : public virtual IInspectable {
 public:
  // A new instance; factories of classes that apps cannot construct fail
  // with E_NOTIMPL.
  virtual Ref<IInspectable> ActivateInstance() = 0;
};

// Base for the factory of a class that apps may not construct.
class NonConstructibleFactory : public virtual IActivationFactory {
 public:
  Ref<IInspectable> ActivateInstance() override { Throw(hresult::kNotImplemented); }
};

// The factory of a runtime class. Fails with REGDB_E_CLASSNOTREG when no
// module knows the class.
Ref<IActivationFactory> GetActivationFactory(const String& runtimeClassName);

// The factory of a runtime class as one of its interfaces (statics, factory
// interfaces), looked up on every call.
template <class T>
Ref<T> GetActivationFactory(const String& runtimeClassName) {
  return As<T>(GetActivationFactory(runtimeClassName));
}

// The platform's own classes ("Windows.*" and the like) register here.
using FactoryMaker = std::function<Ref<IActivationFactory>()>;
void RegisterBuiltInClass(const String& runtimeClassName, FactoryMaker maker);
void UnregisterBuiltInClass(const String& runtimeClassName);

// Calls DllCanUnloadNow of a module that is loaded; S_FALSE when the module
// is loaded and busy, S_OK when it is unloadable or not loaded at all.
HResult CanUnloadModule(std::string_view moduleName);

// Signatures of the two entry points that a module exports with C linkage:
//   extern "C" platform::HResult DllGetActivationFactory(
//       const platform::String& runtimeClassName,
//       platform::Ref<platform::IActivationFactory>* factory) noexcept;
//   extern "C" platform::HResult DllCanUnloadNow() noexcept;
using DllGetActivationFactoryFn = HResult (*)(const String&, Ref<IActivationFactory>*) noexcept;
using DllCanUnloadNowFn = HResult (*)() noexcept;

}  // namespace platform
