#include "platform/Activation.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace platform {
namespace {

// Every lookup hashes the class name once for the two tables below.
size_t HashName(std::u16string_view name) { return std::hash<std::u16string_view>{}(name); }

bool SameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

class BuiltInClasses {
 public:
  void Register(const String& name, FactoryMaker maker) {
    std::unique_lock guard(m_lock);
    m_makers.insert_or_assign(std::u16string(name.View()), std::move(maker));
    m_hashBits.fetch_or(HashBit(HashName(name.View())), std::memory_order_release);
  }

  void Unregister(const String& name) {
    FactoryMaker removed;  // released after the lock
    std::unique_lock guard(m_lock);
    auto it = m_makers.find(name.View());
    if (it == m_makers.end()) return;
    removed = std::move(it->second);
    m_makers.erase(it);
  }

  // Looked up on every activation. A name whose hash bit was never set is
  // no built-in class, and answers without the lock; a Register that this
  // lookup does not see counts as made after it.
  FactoryMaker Find(std::u16string_view name, size_t hash) const {
    if ((m_hashBits.load(std::memory_order_acquire) & HashBit(hash)) == 0) return {};
    std::shared_lock guard(m_lock);
    auto it = m_makers.find(name);
    return it == m_makers.end() ? FactoryMaker() : it->second;
  }

 private:
  static uint64_t HashBit(size_t hash) { return uint64_t{1} << (hash >> (8 * sizeof(size_t) - 6)); }

  mutable std::shared_mutex m_lock;
  std::map<std::u16string, FactoryMaker, std::less<>> m_makers;
  // One bit per name ever registered (by the top six bits of its hash);
  // never cleared, so it only ever errs towards taking the lock.
  std::atomic<uint64_t> m_hashBits{0};
};

// A function-local static: built-in classes register from static
// initialisers of other files of this library. Never destroyed, like the
// modules: a thread that outlives static destruction (a client library's
// delivery thread writing a log line at exit) may still activate classes.
BuiltInClasses& TheBuiltInClasses() {
  static BuiltInClasses* s_classes = new BuiltInClasses;
  return *s_classes;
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

// Remembers, per class name, the module that made its factory when no module
// exists at any longer prefix of the name. Whether a module exists never
// changes (a load is tried once and a module is never unloaded), so asking
// that module straight away is what the walk over the prefixes would do. A
// name whose walk passed a module that declined it is not remembered.
//
// Lookups take no lock: an open-addressed table of entries that are
// published once and never changed, moved or freed. Only names that a module
// answered are kept; once the table is full, further names are walked every
// time, as before.
class ResolvedClasses {
 public:
  Module* Find(std::u16string_view name, size_t hash) const {
    for (size_t probe = 0; probe < kSlots; ++probe) {
      const Entry* entry = m_slots[(hash + probe) % kSlots].load(std::memory_order_acquire);
      if (entry == nullptr) return nullptr;
      if (entry->hash == hash && SameName(entry->name, name)) return entry->module;
    }
    return nullptr;
  }

  void Remember(std::u16string_view name, size_t hash, Module* module) {
    std::lock_guard guard(m_writeLock);
    for (size_t probe = 0; probe < kSlots; ++probe) {
      std::atomic<const Entry*>& slot = m_slots[(hash + probe) % kSlots];
      const Entry* entry = slot.load(std::memory_order_relaxed);
      if (entry == nullptr) {
        slot.store(new Entry{std::u16string(name), hash, module}, std::memory_order_release);
        return;
      }
      if (entry->hash == hash && SameName(entry->name, name)) return;
    }
  }

 private:
  struct Entry {
    const std::u16string name;
    const size_t hash;
    Module* const module;
  };
  static constexpr size_t kSlots = 256;

  std::mutex m_writeLock;  // one Remember at a time
  std::array<std::atomic<const Entry*>, kSlots> m_slots{};
};

ResolvedClasses& TheResolvedClasses() {
  static ResolvedClasses* s_resolved = new ResolvedClasses;  // never destroyed, like the modules it points to
  return *s_resolved;
}

// The factory that module makes for the class; null when it declines the
// class (REGDB_E_CLASSNOTREG). Throws the module's failure.
Ref<IActivationFactory> AskModule(const Module& module, const String& runtimeClassName) {
  Ref<IActivationFactory> factory;
  const HResult hr = module.getActivationFactory(runtimeClassName, &factory);
  if (hr == hresult::kClassNotRegistered) return nullptr;
  ThrowIfFailed(hr);
  if (!factory) Throw(hresult::kPointer);
  return factory;
}

}  // namespace

Ref<IActivationFactory> GetActivationFactory(const String& runtimeClassName) {
  const size_t hash = HashName(runtimeClassName.View());
  if (FactoryMaker maker = TheBuiltInClasses().Find(runtimeClassName.View(), hash)) {
    Ref<IActivationFactory> factory = maker();
    if (!factory) Throw(hresult::kClassNotRegistered);
    return factory;
  }
  // A module that declines a remembered class now leaves it to the walk.
  if (Module* module = TheResolvedClasses().Find(runtimeClassName.View(), hash)) {
    if (Ref<IActivationFactory> factory = AskModule(*module, runtimeClassName)) return factory;
  }
  const std::string name = runtimeClassName.ToUtf8();
  bool passedModule = false;  // a module at a longer prefix declined the class
  for (size_t end = name.rfind('.'); end != std::string::npos && end != 0; end = name.rfind('.', end - 1)) {
    const std::string moduleName = name.substr(0, end);
    if (!IsModuleName(moduleName)) continue;
    Module* module = TheModules().Get(moduleName);
    if (module == nullptr) continue;
    Ref<IActivationFactory> factory = AskModule(*module, runtimeClassName);
    if (!factory) {
      passedModule = true;
      continue;
    }
    if (!passedModule) TheResolvedClasses().Remember(runtimeClassName.View(), hash, module);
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
