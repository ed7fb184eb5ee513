#include "platform/Activation.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform {
namespace {

class BuiltInClasses {
 public:
  void Register(const String& name, FactoryMaker maker) {
    std::lock_guard guard(m_lock);
    m_makers[std::u16string(name.View())] = std::move(maker);
  }

  void Unregister(const String& name) {
    FactoryMaker removed;  // released after the lock
    std::lock_guard guard(m_lock);
    auto it = m_makers.find(std::u16string(name.View()));
    if (it == m_makers.end()) return;
    removed = std::move(it->second);
    m_makers.erase(it);
  }

  FactoryMaker Find(const String& name) const {
    std::lock_guard guard(m_lock);
    auto it = m_makers.find(std::u16string(name.View()));
    return it == m_makers.end() ? FactoryMaker() : it->second;
  }

 private:
  mutable std::mutex m_lock;
  std::map<std::u16string, FactoryMaker> m_makers;
};

// A function-local static: built-in classes register from static
// initialisers of other files of this library.
BuiltInClasses& TheBuiltInClasses() {
  static BuiltInClasses s_classes;
  return s_classes;
}

struct Module {
  std::once_flag loaded;
  // Null when the library is absent or lacks the entry points.
  DllGetActivationFactoryFn getActivationFactory = nullptr;
  DllCanUnloadNowFn canUnloadNow = nullptr;
};

// The directory of this library, with a trailing slash; empty if unknown.
std::string PlatformDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PlatformDirectory), &info) == 0 || info.dli_fname == nullptr) return {};
  std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Loads "lib<name>.so" beside this library, else from the loader's search
// path. The library stays loaded for the life of the process.
void LoadModule(Module& module, const std::string& name) {
  const std::string file = "lib" + name + ".so";
  void* handle = nullptr;
  if (const std::string directory = PlatformDirectory(); !directory.empty()) {
    handle = dlopen((directory + file).c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (handle == nullptr) handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return;
  auto get = reinterpret_cast<DllGetActivationFactoryFn>(dlsym(handle, "DllGetActivationFactory"));
  auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
  if (get == nullptr || canUnload == nullptr) return;
  module.getActivationFactory = get;
  module.canUnloadNow = canUnload;
}

class Modules {
 public:
  // The module, loaded on first use (once, also when several threads ask at
  // the same time); null when there is no such module.
  Module* Get(const std::string& name) {
    Module* module;
    {
      std::lock_guard guard(m_lock);
      auto& slot = m_modules[name];
      if (!slot) slot = std::make_unique<Module>();
      module = slot.get();
    }
    // Outside the lock: a module's static initialisers may activate classes
    // of other modules.
    std::call_once(module->loaded, [&] { LoadModule(*module, name); });
    return module->getActivationFactory != nullptr ? module : nullptr;
  }

  // The module when it was loaded before, else null.
  Module* Find(const std::string& name) {
    Module* module;
    {
      std::lock_guard guard(m_lock);
      auto it = m_modules.find(name);
      if (it == m_modules.end()) return nullptr;
      module = it->second.get();
    }
    // Waits for a load that another thread has begun.
    std::call_once(module->loaded, [&] { LoadModule(*module, name); });
    return module->getActivationFactory != nullptr ? module : nullptr;
  }

 private:
  std::mutex m_lock;
  std::unordered_map<std::string, std::unique_ptr<Module>> m_modules;  // never shrinks
};

Modules& TheModules() {
  static Modules* s_modules = new Modules;  // modules are never unloaded
  return *s_modules;
}

// A module name is one or more dot-separated segments of letters, digits and
// underscores: nothing that could name a path.
bool IsModuleName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  char previous = '\0';
  for (char c : name) {
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!word && !(c == '.' && previous != '.')) return false;
    previous = c;
  }
  return true;
}

}  // namespace

Ref<IActivationFactory> GetActivationFactory(const String& runtimeClassName) {
  if (FactoryMaker maker = TheBuiltInClasses().Find(runtimeClassName)) {
    Ref<IActivationFactory> factory = maker();
    if (!factory) Throw(hresult::kClassNotRegistered);
    return factory;
  }
  const std::string name = runtimeClassName.ToUtf8();
  for (size_t end = name.rfind('.'); end != std::string::npos && end != 0; end = name.rfind('.', end - 1)) {
    const std::string moduleName = name.substr(0, end);
    if (!IsModuleName(moduleName)) continue;
    Module* module = TheModules().Get(moduleName);
    if (module == nullptr) continue;
    Ref<IActivationFactory> factory;
    const HResult hr = module->getActivationFactory(runtimeClassName, &factory);
    if (hr == hresult::kClassNotRegistered) continue;
    ThrowIfFailed(hr);
    if (!factory) Throw(hresult::kPointer);
    return factory;
  }
  Throw(hresult::kClassNotRegistered);
}

void RegisterBuiltInClass(const String& runtimeClassName, FactoryMaker maker) {
  if (!maker) Throw(hresult::kPointer);
  TheBuiltInClasses().Register(runtimeClassName, std::move(maker));
}

void UnregisterBuiltInClass(const String& runtimeClassName) { TheBuiltInClasses().Unregister(runtimeClassName); }

HResult CanUnloadModule(std::string_view moduleName) {
  Module* module = TheModules().Find(std::string(moduleName));
  if (module == nullptr) return hresult::kOk;
  return module->canUnloadNow();
}

}  // namespace platform
