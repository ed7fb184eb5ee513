#include "platform/Object.h"

#include <array>
#include <cstdint>
#include <typeinfo>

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

namespace detail {
namespace {

// A small table per thread, indexed by the two type records' addresses.
// Kept in this library, which programs load at start: its per-thread data
// is set up with the thread, not on first use as in a module loaded later.
struct InterfaceOffset {
  const std::type_info* interface = nullptr;
  const std::type_info* type = nullptr;
  std::ptrdiff_t offset = 0;
};
constexpr size_t kRememberedPairs = 64;
thread_local std::array<InterfaceOffset, kRememberedPairs> t_interfaceOffsets;

InterfaceOffset& SlotOf(const std::type_info& interface, const std::type_info& type) noexcept {
  const auto key = reinterpret_cast<uintptr_t>(&interface) * 31 + reinterpret_cast<uintptr_t>(&type);
  return t_interfaceOffsets[(key >> 4) % kRememberedPairs];
}

}  // namespace

bool RecalledInterfaceOffset(const std::type_info& interface, const std::type_info& type,
                             std::ptrdiff_t& offset) noexcept {
  const InterfaceOffset& slot = SlotOf(interface, type);
  if (slot.interface != &interface || slot.type != &type) return false;
  offset = slot.offset;
  return true;
}

void RememberInterfaceOffset(const std::type_info& interface, const std::type_info& type,
                             std::ptrdiff_t offset) noexcept {
  SlotOf(interface, type) = {&interface, &type, offset};
}

}  // namespace detail

size_t ObjectCounter::ThreadSlot() noexcept {
  static std::atomic<size_t> s_nextSlot{0};
  thread_local const size_t t_slot = s_nextSlot.fetch_add(1, std::memory_order_relaxed) % kSlots;
  return t_slot;
}

}  // namespace platform
