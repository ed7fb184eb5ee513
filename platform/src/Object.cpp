#include "platform/Object.h"

namespace platform {

long ObjectCounter::Count() const noexcept {
  // The releases first: the creation of every object whose release is read
  // here came before that release, so the creations read afterwards include
  // it, and a live object is never cancelled out by a release without its
  // creation.
  uint64_t released = 0;
  for (const Slot& slot : m_slots) released += slot.released.load(std::memory_order_acquire);
  uint64_t added = 0;
  for (const Slot& slot : m_slots) added += slot.added.load(std::memory_order_acquire);
  return static_cast<long>(added - released);
}

size_t ObjectCounter::ThreadSlot() noexcept {
  static std::atomic<size_t> s_nextSlot{0};
  thread_local const size_t t_slot = s_nextSlot.fetch_add(1, std::memory_order_relaxed) % kSlots;
  return t_slot;
}

}  // namespace platform
