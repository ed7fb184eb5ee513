// A hash map from request id to V, for the few requests that wait at a time.
//
// The first kInline entries are held in the map itself and only the rest in
// a table on the heap, so that a map placed beside its lock shares one cache
// line with it while no more than kInline requests wait: whoever takes the
// lock then finds the entries at hand, with no bucket array or node to fetch
// from the thread that wrote them. Not synchronised; callers hold a lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

namespace Orvel::Kinet {

template <class V>
class RequestIdMap {
 public:
  // The value filed under id; null when there is none.
  V* Find(uint16_t id) {
    for (Slot& slot : m_slots) {
      if (slot.used && slot.id == id) return &slot.value;
    }
    if (m_more) {
      auto it = m_more->find(id);
      if (it != m_more->end()) return &it->second;
    }
    return nullptr;
  }

  bool Contains(uint16_t id) { return Find(id) != nullptr; }

  // The value filed under id, filed first as V{} when there is none.
  V& operator[](uint16_t id) {
    if (V* value = Find(id)) return *value;
    for (Slot& slot : m_slots) {
      if (!slot.used) {
        slot.used = true;
        slot.id = id;
        return slot.value;
      }
    }
    if (!m_more) m_more = std::make_unique<std::unordered_map<uint16_t, V>>();
    return (*m_more)[id];
  }

  // Removes the entry of id and hands its value over (V{} when there was
  // none), so that the caller can release it after the lock.
  V Take(uint16_t id) {
    for (Slot& slot : m_slots) {
      if (slot.used && slot.id == id) {
        slot.used = false;
        return std::exchange(slot.value, V{});
      }
    }
    if (m_more) {
      auto node = m_more->extract(id);
      if (!node.empty()) return std::move(node.mapped());
    }
    return V{};
  }

  size_t Size() const {
    size_t size = m_more ? m_more->size() : 0;
    for (const Slot& slot : m_slots) size += slot.used ? 1 : 0;
    return size;
  }

  // Calls f(id, value) for every entry, in no particular order.
  template <class F>
  void ForEach(F f) const {
    for (const Slot& slot : m_slots) {
      if (slot.used) f(slot.id, slot.value);
    }
    if (m_more) {
      for (const auto& [id, value] : *m_more) f(id, value);
    }
  }

 private:
  static constexpr size_t kInline = 2;

  struct Slot {
    uint16_t id = 0;
    bool used = false;
    V value{};
  };

  std::array<Slot, kInline> m_slots{};
  std::unique_ptr<std::unordered_map<uint16_t, V>> m_more;  // created when the slots are full
};

}  // namespace Orvel::Kinet
