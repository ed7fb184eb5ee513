// Collections: the vector and map interfaces with their views and iterators,
// and the platform's observable vector and observable map.
//
// Vector<T> and Map<K, V> are not synchronised: one writer at a time, as with
// the platform's own collections. Their change events follow Event.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "platform/Event.h"
#include "platform/Object.h"

namespace platform {

// The single error thrown by every out-of-range index, by RemoveAtEnd on an empty vector, and by
// Lookup or Remove of an absent map key.
inline constexpr HResult kBoundsError = MakeHResult(0x8000000B);  // E_BOUNDS

template <class T>
class IIterator : public virtual IInspectable {
 public:
  virtual T Current() const = 0;
  virtual bool HasCurrent() const = 0;
  virtual bool MoveNext() = 0;
};

template <class T>
class IIterable : public virtual IInspectable {
 public:
  virtual Ref<IIterator<T>> First() const = 0;
};

template <class T>
class IVectorView : public IIterable<T> {
 public:
  virtual T GetAt(uint32_t index) const = 0;
  virtual uint32_t Size() const = 0;
  virtual bool IndexOf(const T& value, uint32_t& index) const = 0;
  // Copies up to items.size() elements from startIndex; returns how many.
  virtual uint32_t GetMany(uint32_t startIndex, std::span<T> items) const = 0;
};

template <class T>
class IVector : public IVectorView<T> {
 public:
  virtual Ref<IVectorView<T>> GetView() const = 0;
  virtual void SetAt(uint32_t index, T value) = 0;
  virtual void InsertAt(uint32_t index, T value) = 0;
  virtual void RemoveAt(uint32_t index) = 0;
  virtual void Append(T value) = 0;
  virtual void RemoveAtEnd() = 0;
  virtual void Clear() = 0;
  virtual void ReplaceAll(std::span<const T> items) = 0;
};

enum class CollectionChange { Reset = 0, ItemInserted = 1, ItemRemoved = 2, ItemChanged = 3 };

template <class T>
class IObservableVector : public IVector<T> {
 public:
  using ChangedHandler = Delegate<const Ref<IObservableVector<T>>&, CollectionChange, uint32_t>;
  virtual EventRegistrationToken VectorChanged(ChangedHandler handler) = 0;
  virtual void VectorChanged(EventRegistrationToken token) = 0;
};

namespace detail {
// Walks a view by index and calls the view's Size and GetAt on each step. Over a Vector it
// therefore sees the vector's current contents rather than a copy, and its strong reference keeps
// that vector alive.
template <class T>
class IndexIterator final : public IIterator<T> {
 public:
  IndexIterator(Ref<const IVectorView<T>> view) : m_view(std::move(view)) {}
  String GetRuntimeClassName() const override { return u"Platform.Collections.Iterator"; }
  // Goes through GetAt, so reading past the end throws kBoundsError instead of reading out of
  // range.
  T Current() const override { return m_view->GetAt(m_index); }
  bool HasCurrent() const override { return m_index < m_view->Size(); }
  // Stops advancing at Size. With two elements, starting at 0: the first call moves to 1 and
  // returns true, the second moves to 2 and returns false, and later calls stay at 2 and keep
  // returning false.
  bool MoveNext() override {
    if (m_index < m_view->Size()) ++m_index;
    return HasCurrent();
  }

 private:
  Ref<const IVectorView<T>> m_view;
  // Starts at the first element, so HasCurrent is false right away only when the view is empty.
  uint32_t m_index = 0;
};

template <class T>
bool Equal(const T& a, const T& b) {
  // Uses T's operator==. For a Ref this compares object identity, not contents; for a String it
  // compares the text.
  return a == b;
}
}  // namespace detail

template <class T>
class VectorView final : public IVectorView<T> {
 public:
  // GetView passes a copy of the vector's items here, so a view is a snapshot that later changes
  // to the vector never reach.
  explicit VectorView(std::vector<T> items) : m_items(std::move(items)) {}
  String GetRuntimeClassName() const override { return u"Platform.Collections.VectorView"; }
  // The view must be owned by a Ref, because shared_from_this throws std::bad_weak_ptr for an
  // object that no shared pointer owns.
  Ref<IIterator<T>> First() const override { return std::make_shared<detail::IndexIterator<T>>(RefFromThis(this)); }
  T GetAt(uint32_t index) const override {
    if (index >= m_items.size()) Throw(kBoundsError);
    return m_items[index];
  }
  uint32_t Size() const override { return static_cast<uint32_t>(m_items.size()); }
  // A linear scan that reports the first match. On a miss, index is set to 0, so callers must test
  // the return value rather than the index.
  bool IndexOf(const T& value, uint32_t& index) const override {
    for (uint32_t i = 0; i < m_items.size(); ++i) {
      if (detail::Equal(m_items[i], value)) {
        index = i;
        return true;
      }
    }
    index = 0;
    return false;
  }
  uint32_t GetMany(uint32_t startIndex, std::span<T> items) const override {
    // A startIndex equal to Size is allowed and copies nothing. With 5 items, start 3 and a
    // 10-slot span, n is min(10, 5 - 3) = 2.
    if (startIndex > m_items.size()) Throw(kBoundsError);
    auto n = std::min<size_t>(items.size(), m_items.size() - startIndex);
    std::copy_n(m_items.begin() + startIndex, n, items.begin());
    return static_cast<uint32_t>(n);
  }

 private:
  static Ref<const IVectorView<T>> RefFromThis(const VectorView* self) {
    return std::dynamic_pointer_cast<const IVectorView<T>>(self->IInspectable::shared_from_this());
  }
  std::vector<T> m_items;
};

// The platform's observable vector.
template <class T>
class Vector final : public IObservableVector<T> {
 public:
  Vector() = default;
  explicit Vector(std::vector<T> items) : m_items(std::move(items)) {}

  String GetRuntimeClassName() const override { return u"Platform.Collections.Vector"; }

  Ref<IIterator<T>> First() const override {
    return std::make_shared<detail::IndexIterator<T>>(
        std::dynamic_pointer_cast<const IVectorView<T>>(this->IInspectable::shared_from_this()));
  }
  T GetAt(uint32_t index) const override {
    if (index >= m_items.size()) Throw(kBoundsError);
    return m_items[index];
  }
  uint32_t Size() const override { return static_cast<uint32_t>(m_items.size()); }
  bool IndexOf(const T& value, uint32_t& index) const override {
    for (uint32_t i = 0; i < m_items.size(); ++i) {
      if (detail::Equal(m_items[i], value)) {
        index = i;
        return true;
      }
    }
    index = 0;
    return false;
  }
  uint32_t GetMany(uint32_t startIndex, std::span<T> items) const override {
    if (startIndex > m_items.size()) Throw(kBoundsError);
    auto n = std::min<size_t>(items.size(), m_items.size() - startIndex);
    std::copy_n(m_items.begin() + startIndex, n, items.begin());
    return static_cast<uint32_t>(n);
  }
  // Copies every element, so a view costs O(n) to make and holds its own storage.
  Ref<IVectorView<T>> GetView() const override { return std::make_shared<VectorView<T>>(m_items); }
  void SetAt(uint32_t index, T value) override {
    if (index >= m_items.size()) Throw(kBoundsError);
    m_items[index] = std::move(value);
    // Each mutator changes m_items first and raises afterwards, so handlers read the new contents.
    // A handler's failure propagates out of the mutator with the change already applied.
    Changed(CollectionChange::ItemChanged, index);
  }
  void InsertAt(uint32_t index, T value) override {
    // An index equal to Size is accepted and appends at the end.
    if (index > m_items.size()) Throw(kBoundsError);
    m_items.insert(m_items.begin() + index, std::move(value));
    Changed(CollectionChange::ItemInserted, index);
  }
  void RemoveAt(uint32_t index) override {
    if (index >= m_items.size()) Throw(kBoundsError);
    m_items.erase(m_items.begin() + index);
    Changed(CollectionChange::ItemRemoved, index);
  }
  void Append(T value) override {
    m_items.push_back(std::move(value));
    // Reports the index of the new last element: appending to 2 items reports 2.
    Changed(CollectionChange::ItemInserted, static_cast<uint32_t>(m_items.size() - 1));
  }
  void RemoveAtEnd() override {
    if (m_items.empty()) Throw(kBoundsError);
    m_items.pop_back();
    // After pop_back, the size equals the removed element's old index: with 3 items, index 2 is
    // reported.
    Changed(CollectionChange::ItemRemoved, static_cast<uint32_t>(m_items.size()));
  }
  void Clear() override {
    m_items.clear();
    // A Reset always carries index 0; handlers should reread the whole vector.
    Changed(CollectionChange::Reset, 0);
  }
  void ReplaceAll(std::span<const T> items) override {
    // Copies the span and raises a single Reset, not one event per element.
    m_items.assign(items.begin(), items.end());
    Changed(CollectionChange::Reset, 0);
  }

  using ChangedHandler = typename IObservableVector<T>::ChangedHandler;
  // The two overloads register a handler and return its token, or unregister by token.
  EventRegistrationToken VectorChanged(ChangedHandler handler) override { return m_changed.Add(std::move(handler)); }
  void VectorChanged(EventRegistrationToken token) override { m_changed.Remove(token); }

  // Not part of the interfaces: capacity for a known number of appends.
  void Reserve(size_t count) { m_items.reserve(count); }

 private:
  void Changed(CollectionChange change, uint32_t index) {
    // With no handlers, no shared pointer is needed, so a Vector that no Ref owns can still be
    // changed. Once handlers exist, it must be owned by a Ref.
    if (!m_changed.HasHandlers()) return;
    // Raised synchronously on the thread that made the change, carrying a Ref to this vector as
    // the sender.
    m_changed.Raise(std::dynamic_pointer_cast<IObservableVector<T>>(this->IInspectable::shared_from_this()), change,
                    index);
  }

  std::vector<T> m_items;
  Event<const Ref<IObservableVector<T>>&, CollectionChange, uint32_t> m_changed;
};

template <class K, class V>
class IMapView : public virtual IInspectable {
 public:
  virtual V Lookup(const K& key) const = 0;  // fails with E_BOUNDS when absent
  virtual uint32_t Size() const = 0;
  virtual bool HasKey(const K& key) const = 0;
};

template <class K, class V>
class IMap : public IMapView<K, V> {
 public:
  // True when an existing value was replaced.
  virtual bool Insert(const K& key, V value) = 0;
  virtual void Remove(const K& key) = 0;  // fails with E_BOUNDS when absent
  virtual void Clear() = 0;
};

template <class K, class V>
class IObservableMap : public IMap<K, V> {
 public:
  using ChangedHandler = Delegate<const Ref<IObservableMap<K, V>>&, CollectionChange, const K&>;
  virtual EventRegistrationToken MapChanged(ChangedHandler handler) = 0;
  virtual void MapChanged(EventRegistrationToken token) = 0;
};

// The platform's observable map, ordered by key.
template <class K, class V>
class Map final : public IObservableMap<K, V> {
 public:
  String GetRuntimeClassName() const override { return u"Platform.Collections.Map"; }
  // Returns a copy of the stored value. An absent key throws rather than yielding a default value.
  V Lookup(const K& key) const override {
    auto it = m_items.find(key);
    if (it == m_items.end()) Throw(kBoundsError);
    return it->second;
  }
  uint32_t Size() const override { return static_cast<uint32_t>(m_items.size()); }
  // A std::map holds each key at most once, so count returns only 0 or 1.
  bool HasKey(const K& key) const override { return m_items.count(key) != 0; }
  bool Insert(const K& key, V value) override {
    // inserted is true for a new key. Inserting key "a" into an empty map raises ItemInserted and
    // returns false; inserting "a" again raises ItemChanged and returns true.
    auto [it, inserted] = m_items.insert_or_assign(key, std::move(value));
    Changed(inserted ? CollectionChange::ItemInserted : CollectionChange::ItemChanged, key);
    return !inserted;
  }
  void Remove(const K& key) override {
    // erase returns how many entries it removed. For an absent key it throws before any event is
    // raised.
    if (m_items.erase(key) == 0) Throw(kBoundsError);
    Changed(CollectionChange::ItemRemoved, key);
  }
  void Clear() override {
    m_items.clear();
    // Reset carries a default-constructed key, so K must be default-constructible. The event is
    // raised even when the map was already empty.
    Changed(CollectionChange::Reset, K{});
  }

  using ChangedHandler = typename IObservableMap<K, V>::ChangedHandler;
  EventRegistrationToken MapChanged(ChangedHandler handler) override { return m_changed.Add(std::move(handler)); }
  void MapChanged(EventRegistrationToken token) override { m_changed.Remove(token); }

 private:
  // Skips the shared_from_this call when nothing is subscribed, as Vector::Changed does.
  void Changed(CollectionChange change, const K& key) {
    if (!m_changed.HasHandlers()) return;
    m_changed.Raise(std::dynamic_pointer_cast<IObservableMap<K, V>>(this->IInspectable::shared_from_this()), change,
                    key);
  }

  // Ordered by K's operator<, and each key appears at most once.
  std::map<K, V> m_items;
  Event<const Ref<IObservableMap<K, V>>&, CollectionChange, const K&> m_changed;
};

// All elements of a view or vector, in order.
template <class T>
std::vector<T> ToStdVector(const Ref<IVectorView<T>>& view) {
  // A null view yields an empty vector. Size is read once, and GetMany fills the preallocated
  // elements in a single call.
  std::vector<T> items(view ? view->Size() : 0);
  if (!items.empty()) view->GetMany(0, items);
  return items;
}

}  // namespace platform
