/*
 * Keeps an in-process tracing model. Providers register an enable callback, sessions enable
 * providers with a level and keyword masks, and each written event is copied into every session
 * whose enablement it passes. One Registry, never destroyed, holds providers by handle and raw
 * pointers to session state, all under one mutex; a TraceSession adds its State on construction
 * and removes it on destruction. After every enable or disable change, Notify recomputes the union
 * across sessions and delivers it to each registration of that provider id. Each callback runs
 * under that provider's own callbackLock but never under the registry mutex.
 */
#include "platform/Tracing.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace platform {

// Owned by the session through a shared_ptr; the registry holds only a raw pointer to it between
// AddSession and RemoveSession.
struct TraceSession::State {
  struct Enablement {
    Guid provider;
    uint8_t level = 0;
    uint64_t matchAny = 0;
    uint64_t matchAll = 0;
  };
  // Guarded by the registry's lock.
  std::vector<Enablement> enabled;
  // Each entry owns a copy of a written event's payload bytes, kept until ClearEvents; these are
  // also guarded by the registry's lock.
  std::vector<TracedEvent> events;
};

namespace {

// Held by shared_ptr, so Notify and Unregister can keep using a provider after its map entry has
// been erased.
struct Provider {
  Guid id;
  EnableCallback callback = nullptr;
  void* context = nullptr;
  // Held while the callback runs: callbacks of one provider never overlap,
  // each delivers the state current when it starts, and none runs after
  // EventUnregister has returned. A callback therefore must not unregister
  // its own provider.
  std::mutex callbackLock;
  bool unregistered = false;  // guarded by callbackLock
};

// What a provider sees: the union of what the sessions enabled.
struct Combined {
  // True when at least one session has enabled the id.
  bool enabled = false;
  uint8_t level = 0;
  uint64_t matchAny = 0;
  uint64_t matchAll = 0;
};

// A session level of 0 accepts every level; any other level passes only events at or below it.
// Keyword 0 skips both masks. Any other keyword needs at least one matchAny bit and every matchAll
// bit. With matchAny 0x6 and matchAll 0x2, keyword 0x3 passes, 0x4 fails matchAll and 0x1 fails
// matchAny. A session with matchAny 0 drops every nonzero keyword.
bool Passes(const TraceSession::State::Enablement& session, const EventDescriptor& event) {
  if (session.level != 0 && event.Level > session.level) return false;
  if (event.Keyword == 0) return true;
  return (event.Keyword & session.matchAny) != 0 && (event.Keyword & session.matchAll) == session.matchAll;
}

class Registry {
 public:
  // Handles start at 1 and are never reused. The first Deliver runs outside m_lock and only if
  // some session already enables the id, so a new provider hears nothing until it is enabled.
  uint32_t Register(const Guid& id, EnableCallback callback, void* context, uint64_t* handle) {
    auto provider = std::make_shared<Provider>();
    provider->id = id;
    provider->callback = callback;
    provider->context = context;
    {
      std::lock_guard guard(m_lock);
      *handle = ++m_lastHandle;
      m_providers.emplace(*handle, provider);
    }
    Deliver(*provider, /*onlyIfEnabled=*/true);
    return kErrorSuccess;
  }

  // Erases under m_lock first, so no later Notify can pick the provider up. It then takes
  // callbackLock, and setting unregistered makes any Deliver that copied the provider earlier
  // return without calling it. An unknown handle gives kErrorInvalidParameter.
  uint32_t Unregister(uint64_t handle) {
    std::shared_ptr<Provider> provider;
    {
      std::lock_guard guard(m_lock);
      auto it = m_providers.find(handle);
      if (it == m_providers.end()) return kErrorInvalidParameter;
      provider = std::move(it->second);
      m_providers.erase(it);
    }
    std::lock_guard guard(provider->callbackLock);  // waits for a callback in flight
    provider->unregistered = true;
    return kErrorSuccess;
  }

  // The whole fan-out runs under m_lock, so no session can be added, removed or re-enabled in the
  // middle of a write. Each matching session receives its own copy of every data item's bytes.
  uint32_t Write(uint64_t handle, const EventDescriptor& descriptor, uint32_t dataCount,
                 const EventDataDescriptor* data) {
    std::lock_guard guard(m_lock);
    auto it = m_providers.find(handle);
    if (it == m_providers.end()) return kErrorInvalidParameter;
    const Guid& id = it->second->id;
    // Sessions without an enablement for this id are skipped; when no session matches, nothing is
    // stored and the call still returns success.
    for (TraceSession::State* session : m_sessions) {
      auto enablement = std::find_if(session->enabled.begin(), session->enabled.end(),
                                     [&](const auto& e) { return e.provider == id; });
      if (enablement == session->enabled.end() || !Passes(*enablement, descriptor)) continue;
      TracedEvent event{id, descriptor, {}};
      event.items.reserve(dataCount);
      for (uint32_t i = 0; i < dataCount; ++i) {
        const auto* bytes = static_cast<const uint8_t*>(data[i].Ptr);
        event.items.emplace_back(bytes, bytes + data[i].Size);
      }
      session->events.push_back(std::move(event));
    }
    return kErrorSuccess;
  }

  void AddSession(TraceSession::State* session) {
    std::lock_guard guard(m_lock);
    m_sessions.push_back(session);
  }

  // Removes the session; returns the providers it had enabled.
  std::vector<Guid> RemoveSession(TraceSession::State* session) {
    // Clearing the enablements keeps a later CombinedFor from counting them. The destructor then
    // notifies each returned id, so providers see the reduced union.
    std::lock_guard guard(m_lock);
    m_sessions.erase(std::remove(m_sessions.begin(), m_sessions.end(), session), m_sessions.end());
    std::vector<Guid> enabled;
    for (const auto& e : session->enabled) enabled.push_back(e.provider);
    session->enabled.clear();
    return enabled;
  }

  // Enabling an id that is already enabled overwrites its level and masks instead of adding an
  // entry, so a session holds at most one enablement per id. Notify runs after m_lock is released,
  // because Deliver takes that lock again.
  void Enable(TraceSession::State* session, const Guid& id, uint8_t level, uint64_t matchAny, uint64_t matchAll) {
    {
      std::lock_guard guard(m_lock);
      auto it = std::find_if(session->enabled.begin(), session->enabled.end(),
                             [&](const auto& e) { return e.provider == id; });
      if (it == session->enabled.end()) it = session->enabled.insert(session->enabled.end(), {id});
      it->level = level;
      it->matchAny = matchAny;
      it->matchAll = matchAll;
    }
    Notify(id);
  }

  // Disabling an id the session never enabled returns without notifying anyone.
  void Disable(TraceSession::State* session, const Guid& id) {
    {
      std::lock_guard guard(m_lock);
      auto it = std::find_if(session->enabled.begin(), session->enabled.end(),
                             [&](const auto& e) { return e.provider == id; });
      if (it == session->enabled.end()) return;
      session->enabled.erase(it);
    }
    Notify(id);
  }

  // Calls the enable callback of every registration of the provider.
  void Notify(const Guid& id) {
    // Matching providers are copied under m_lock and called after it is released, so a callback
    // may call EventWrite without blocking on the registry mutex.
    std::vector<std::shared_ptr<Provider>> providers;
    {
      std::lock_guard guard(m_lock);
      for (const auto& [handle, provider] : m_providers) {
        if (provider->id == id) providers.push_back(provider);
      }
    }
    for (const auto& provider : providers) Deliver(*provider, /*onlyIfEnabled=*/false);
  }

  // Returns a copy made under the lock, so the caller gets a snapshot that later writes do not
  // change.
  std::vector<TracedEvent> Events(const TraceSession::State* session) {
    std::lock_guard guard(m_lock);
    return session->events;
  }

  // The local is declared before the guard, so the swapped-out events are freed after the mutex is
  // released.
  void ClearEvents(TraceSession::State* session) {
    std::vector<TracedEvent> released;
    std::lock_guard guard(m_lock);
    released.swap(session->events);
  }

 private:
  // A provider registered without a callback is skipped before any lock is taken. onlyIfEnabled
  // suppresses the disable notice that registration would otherwise send.
  void Deliver(Provider& provider, bool onlyIfEnabled) {
    if (provider.callback == nullptr) return;
    std::lock_guard callbackGuard(provider.callbackLock);
    if (provider.unregistered) return;
    const Combined combined = CombinedFor(provider.id);
    if (onlyIfEnabled && !combined.enabled) return;
    provider.callback(&provider.id, combined.enabled ? kControlCodeEnable : kControlCodeDisable, combined.level,
                      combined.matchAny, combined.matchAll, nullptr, provider.context);
  }

  // Unions enablements across sessions. matchAny is ORed, matchAll is ANDed starting from the
  // first enablement found, and the level is the highest unless some session used 0, which means
  // every level. Example: session A with level 3, any 0x1, all 0x3 and session B with level 5, any
  // 0x4, all 0x1 give level 5, matchAny 0x5 and matchAll 0x1; adding a level-0 session makes the
  // level 0.
  Combined CombinedFor(const Guid& id) {
    std::lock_guard guard(m_lock);
    Combined combined;
    bool anyLevel = false;
    for (const TraceSession::State* session : m_sessions) {
      for (const auto& e : session->enabled) {
        if (!(e.provider == id)) continue;
        combined.matchAll = combined.enabled ? (combined.matchAll & e.matchAll) : e.matchAll;
        combined.enabled = true;
        anyLevel = anyLevel || e.level == 0;
        combined.level = std::max(combined.level, e.level);
        combined.matchAny |= e.matchAny;
      }
    }
    if (anyLevel) combined.level = 0;
    return combined;
  }

  std::mutex m_lock;
  uint64_t m_lastHandle = 0;
  std::unordered_map<uint64_t, std::shared_ptr<Provider>> m_providers;
  std::vector<TraceSession::State*> m_sessions;
};

// Never destroyed: providers may unregister from static destructors.
Registry& TheRegistry() {
  static Registry* s_registry = new Registry;
  return *s_registry;
}

}  // namespace

// A null handle pointer is rejected before anything is registered.
uint32_t EventRegister(const Guid& providerId, EnableCallback callback, void* callbackContext,
                       uint64_t* registrationHandle) {
  if (registrationHandle == nullptr) return kErrorInvalidParameter;
  return TheRegistry().Register(providerId, callback, callbackContext, registrationHandle);
}

uint32_t EventWrite(uint64_t registrationHandle, const EventDescriptor* descriptor, uint32_t dataCount,
                    const EventDataDescriptor* data) {
  // Validation happens before the registry lock. A null descriptor, null data with a nonzero
  // count, or any item with a null Ptr and nonzero Size gives kErrorInvalidParameter, and nothing
  // is recorded.
  if (descriptor == nullptr || (dataCount != 0 && data == nullptr)) return kErrorInvalidParameter;
  for (uint32_t i = 0; i < dataCount; ++i) {
    if (data[i].Ptr == nullptr && data[i].Size != 0) return kErrorInvalidParameter;
  }
  return TheRegistry().Write(registrationHandle, *descriptor, dataCount, data);
}

uint32_t EventUnregister(uint64_t registrationHandle) { return TheRegistry().Unregister(registrationHandle); }

TraceSession::TraceSession() : m_state(std::make_shared<State>()) { TheRegistry().AddSession(m_state.get()); }

// Each provider the session had enabled is notified only after RemoveSession has released the
// lock, one id at a time.
TraceSession::~TraceSession() {
  for (const Guid& provider : TheRegistry().RemoveSession(m_state.get())) TheRegistry().Notify(provider);
}

void TraceSession::EnableProvider(const Guid& provider, uint8_t level, uint64_t matchAnyKeyword,
                                  uint64_t matchAllKeyword) {
  TheRegistry().Enable(m_state.get(), provider, level, matchAnyKeyword, matchAllKeyword);
}

void TraceSession::DisableProvider(const Guid& provider) { TheRegistry().Disable(m_state.get(), provider); }

std::vector<TracedEvent> TraceSession::Events() const { return TheRegistry().Events(m_state.get()); }

void TraceSession::ClearEvents() { TheRegistry().ClearEvents(m_state.get()); }

}  // namespace platform
