/*
 * Routes the global new and delete through malloc, posix_memalign and free. While counting is on,
 * each allocation adds the block's usable size to s_held and each release subtracts it, and s_peak
 * rises whenever held passes it. AllocationCounter's static methods reset, switch and read these
 * three atomics. Blocks allocated or freed outside Start and Stop are never counted, so a block
 * made before Start and freed during counting drives Held below zero.
 */
#include "AllocationCounter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench {
namespace {

std::atomic<bool> s_counting{false};
std::atomic<int64_t> s_held{0};
std::atomic<int64_t> s_peak{0};

// Raises s_peak with a compare-exchange loop: with held 160 and peak 120 it stores 160, but if
// another thread has meanwhile stored 200, the failed exchange reloads peak as 200 and the loop
// ends.
void Counted(void* block) {
  if (block == nullptr || !s_counting.load(std::memory_order_relaxed)) return;
  // The usable size can exceed the requested one, so the figures include the allocator's rounding.
  const auto size = static_cast<int64_t>(malloc_usable_size(block));
  const int64_t held = s_held.fetch_add(size, std::memory_order_relaxed) + size;
  int64_t peak = s_peak.load(std::memory_order_relaxed);
  while (held > peak && !s_peak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {
  }
}

void Released(void* block) {
  if (block == nullptr || !s_counting.load(std::memory_order_relaxed)) return;
  s_held.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
}

void* Allocate(std::size_t size) noexcept {
  // A zero-size request still gets a distinct non-null block, as operator new must return one.
  void* block = std::malloc(size == 0 ? 1 : size);
  Counted(block);
  return block;
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) noexcept {
  void* block = nullptr;
  std::size_t align = static_cast<std::size_t>(alignment);
  // posix_memalign needs an alignment that is a multiple of sizeof(void*), so smaller alignments
  // are raised to it.
  if (align < sizeof(void*)) align = sizeof(void*);
  // A nonzero result means failure; the OrThrow wrappers turn the null into bad_alloc.
  if (posix_memalign(&block, align, size == 0 ? 1 : size) != 0) return nullptr;
  Counted(block);
  return block;
}

void Free(void* block) noexcept {
  // The size is read before free, while the block is still live.
  Released(block);
  std::free(block);
}

void* AllocateOrThrow(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* AllocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
  void* block = AllocateAligned(size, alignment);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void AllocationCounter::Start() {
  s_held.store(0);
  s_peak.store(0);
  s_counting.store(true);
}

void AllocationCounter::Stop() { s_counting.store(false); }

int64_t AllocationCounter::Held() { return s_held.load(); }

int64_t AllocationCounter::Peak() { return s_peak.load(); }

// Later Peak calls report the largest held value from this moment on.
void AllocationCounter::ResetPeak() { s_peak.store(s_held.load()); }

}  // namespace bench

// The replaceable global allocation functions.
void* operator new(std::size_t size) { return bench::AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return bench::AllocateOrThrow(size); }
// The nothrow forms return null on failure instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return bench::Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return bench::Allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return bench::AllocateAlignedOrThrow(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return bench::AllocateAlignedOrThrow(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return bench::AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return bench::AllocateAligned(size, alignment);
}

// Every delete form ends in Free; size and alignment arguments are ignored because the subtracted
// size is read from the block itself.
void operator delete(void* block) noexcept { bench::Free(block); }
void operator delete[](void* block) noexcept { bench::Free(block); }
void operator delete(void* block, std::size_t) noexcept { bench::Free(block); }
void operator delete[](void* block, std::size_t) noexcept { bench::Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { bench::Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { bench::Free(block); }
void operator delete(void* block, std::align_val_t) noexcept { bench::Free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { bench::Free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { bench::Free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { bench::Free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { bench::Free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { bench::Free(block); }
