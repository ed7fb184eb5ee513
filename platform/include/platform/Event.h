// Delegates and events.
//
// A Delegate is a callable handler; one made with WeakDelegate holds its
// target weakly and fails with RPC_E_DISCONNECTED once the target is gone.
// An Event stores handlers under 64-bit tokens; Add and Remove take the
// event's own lock, and a raise calls a snapshot of the handlers outside it,
// so a handler may add or remove handlers. A handler that fails with
// 0x800706BA, 0x80010108 or 0x800A1393 (its target is gone) is removed and
// the raise goes on; any other failure ends the raise and propagates.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "platform/Object.h"

namespace platform {

struct EventRegistrationToken {
  int64_t value = 0;
  friend bool operator==(EventRegistrationToken, EventRegistrationToken) = default;
};

template <class... Args>
class Delegate {
 public:
  Delegate() = default;
  // Any callable; never another Delegate, which copies or moves instead of
  // being wrapped.
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, Delegate>) Delegate(F&& function)
      : m_function(std::forward<F>(function)) {}  // NOLINT(google-explicit-constructor)

  explicit operator bool() const { return static_cast<bool>(m_function); }
  void operator()(Args... args) const { m_function(std::forward<Args>(args)...); }

 private:
  std::function<void(Args...)> m_function;
};

// A delegate that calls target->*method while the target lives.
template <class D, class T, class... Args>
D WeakDelegate(const Ref<T>& target, void (T::*method)(Args...)) {
  return D([weak = WeakRef<T>(target), method](Args... args) {
    Ref<T> strong = weak.lock();
    if (!strong) Throw(hresult::kDisconnected);
    ((*strong).*method)(std::forward<Args>(args)...);
  });
}

inline bool IsHandlerGone(HResult code) {
  return code == hresult::kServerUnavailable || code == hresult::kDisconnected || code == hresult::kScriptThreadGone;
}

template <class... Args>
class Event {
 public:
  using Handler = Delegate<Args...>;

  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  EventRegistrationToken Add(Handler handler) {
    if (!handler) Throw(hresult::kPointer);
    std::shared_ptr<const HandlerList> previous;  // released after the lock
    std::lock_guard guard(m_lock);
    EventRegistrationToken token{++m_lastToken};
    auto next = m_handlers ? std::make_shared<HandlerList>(*m_handlers) : std::make_shared<HandlerList>();
    next->emplace_back(token, std::move(handler));
    previous = std::exchange(m_handlers, std::move(next));
    return token;
  }

  // Removing a token that is not registered does nothing.
  void Remove(EventRegistrationToken token) {
    std::shared_ptr<const HandlerList> previous;  // released after the lock
    std::lock_guard guard(m_lock);
    if (!m_handlers) return;
    auto it = std::find_if(m_handlers->begin(), m_handlers->end(),
                           [token](const auto& entry) { return entry.first == token; });
    if (it == m_handlers->end()) return;
    auto next = std::make_shared<HandlerList>();
    next->reserve(m_handlers->size() - 1);
    next->insert(next->end(), m_handlers->begin(), it);
    next->insert(next->end(), std::next(it), m_handlers->end());
    previous = std::exchange(m_handlers, next->empty() ? nullptr : std::move(next));
  }

  // Drops every handler.
  void Clear() {
    std::shared_ptr<const HandlerList> previous;  // released after the lock
    std::lock_guard guard(m_lock);
    previous = std::exchange(m_handlers, nullptr);
  }

  bool HasHandlers() const {
    std::lock_guard guard(m_lock);
    return m_handlers != nullptr;
  }

  void Raise(Args... args) {
    std::shared_ptr<const HandlerList> snapshot;
    {
      std::lock_guard guard(m_lock);
      snapshot = m_handlers;
    }
    if (!snapshot) return;
    for (const auto& [token, handler] : *snapshot) {
      try {
        handler(args...);
      } catch (const HResultError& error) {
        if (!IsHandlerGone(error.Code())) throw;
        Remove(token);
      }
    }
  }

 private:
  using HandlerList = std::vector<std::pair<EventRegistrationToken, Handler>>;

  mutable std::mutex m_lock;
  int64_t m_lastToken = 0;
  // Never changed once published: Add and Remove publish a new list, so a
  // raise takes its snapshot by reference count, without copying handlers.
  // Null when there are no handlers.
  std::shared_ptr<const HandlerList> m_handlers;
};

}  // namespace platform
