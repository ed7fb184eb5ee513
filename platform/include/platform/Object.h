// Reference-counted objects, weak references and live-object counting.
//
// Every runtime object derives (virtually) from IInspectable and is owned by
// Ref<T> (a shared pointer); WeakRef<T> is its weak reference. Interfaces are
// abstract classes that derive virtually from IInspectable, so an object that
// implements several of them has one identity; As<T> is the query for an
// interface. Each module counts its own live objects through
// CountedObject<Counter> so that its DllCanUnloadNow can answer.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>

#include "platform/Error.h"
#include "platform/String.h"

namespace platform {

template <class T>
using Ref = std::shared_ptr<T>;
template <class T>
using WeakRef = std::weak_ptr<T>;

class IInspectable : public std::enable_shared_from_this<IInspectable> {
 public:
  virtual ~IInspectable() = default;
  virtual String GetRuntimeClassName() const = 0;

 protected:
  IInspectable() = default;
  IInspectable(const IInspectable&) = default;
  IInspectable& operator=(const IInspectable&) = default;
};

// The interface T of an object, or null when it does not implement it.
namespace detail {

// Where an interface lies within an object depends on the object's class
// alone. Each thread remembers, for the pairs of interface and class it met
// lately, the interface's distance from the start of such an object, so
// that a query costs a look at the object's type information instead of a
// search of its class's bases. False when the pair is not remembered.
bool RecalledInterfaceOffset(const std::type_info& interface, const std::type_info& type,
                             std::ptrdiff_t& offset) noexcept;
void RememberInterfaceOffset(const std::type_info& interface, const std::type_info& type,
                             std::ptrdiff_t offset) noexcept;

// The interface T of a non-null object, or null.
template <class T, class From>
T* FindInterface(From* object) {
  if constexpr (std::is_convertible_v<From*, T*>) {
    return object;
  } else {
    const std::type_info& type = typeid(*object);
    char* start = static_cast<char*>(dynamic_cast<void*>(object));
    std::ptrdiff_t offset;
    if (RecalledInterfaceOffset(typeid(T), type, offset)) return reinterpret_cast<T*>(start + offset);
    T* found = dynamic_cast<T*>(object);
    if (found != nullptr) RememberInterfaceOffset(typeid(T), type, reinterpret_cast<char*>(found) - start);
    return found;
  }
}

}  // namespace detail

template <class T, class From>
Ref<T> TryAs(const Ref<From>& object) {
  if (!object) return nullptr;
  T* found = detail::FindInterface<T>(object.get());
  return found != nullptr ? Ref<T>(object, found) : nullptr;
}

// The interface T of an object; fails with E_NOINTERFACE (E_POINTER for null).
template <class T, class From>
Ref<T> As(const Ref<From>& object) {
  if (!object) Throw(hresult::kPointer);
  T* found = detail::FindInterface<T>(object.get());
  if (found == nullptr) Throw(hresult::kNoInterface);
  return Ref<T>(object, found);
}

// A strong reference to an object from inside one of its members.
// REQUIRES: the object is owned by a Ref (created with std::make_shared).
template <class T>
Ref<T> RefFromThis(T* self) {
  return std::dynamic_pointer_cast<T>(self->IInspectable::shared_from_this());
}
template <class T>
WeakRef<T> WeakFromThis(T* self) {
  return RefFromThis(self);
}

// Counts the live objects of one module. Each thread counts in a slot of its
// own (slots are shared only by more threads than there are slots), so that
// objects made on one thread and released on another, as messages passed
// between threads are, do not make those threads take turns with one cache
// line.
class ObjectCounter {
 public:
  // Never 0 while an object lives that was counted before the call and is
  // released after it; objects counted during the call may be included.
  long Count() const noexcept;
  void Add() noexcept { m_slots[ThreadSlot()].added.fetch_add(1, std::memory_order_relaxed); }
  void Release() noexcept { m_slots[ThreadSlot()].released.fetch_add(1, std::memory_order_acq_rel); }

 private:
  static constexpr size_t kSlots = 16;
  struct alignas(64) Slot {
    std::atomic<uint64_t> added{0};
    std::atomic<uint64_t> released{0};
  };

  // This thread's slot, chosen on its first use.
  static size_t ThreadSlot() noexcept;

  std::array<Slot, kSlots> m_slots{};
};

// Base of every object of a module: counted while it lives.
template <ObjectCounter& Counter>
class CountedObject {
 protected:
  CountedObject() noexcept { Counter.Add(); }
  CountedObject(const CountedObject&) noexcept { Counter.Add(); }
  CountedObject& operator=(const CountedObject&) noexcept { return *this; }
  ~CountedObject() { Counter.Release(); }
};

}  // namespace platform
