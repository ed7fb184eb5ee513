#include "platform/Sync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

namespace platform {
namespace {

// m_state holds three fields: bit 0 set (kSet), bit 1 a waiter may be asleep
// (kUnsetWithWaiters), bits 2.. a generation that every Set advances. A
// waiter returns Signaled when it sees the set bit or a newer generation, so
// a Set followed at once by a Reset still releases every thread that was
// waiting at the time of the Set.
constexpr uint32_t kGenerationStep = 4;
// How long a waiter polls before it sleeps: about what a sleep and its
// wake-up cost (some 12 microseconds here). A wait that ends within that
// time, such as a request whose reply is on its way, never pays for them;
// one that lasts longer pays for the polling at most once more. Polling
// checks the clock every kPollsPerClockRead rounds.
constexpr auto kSpinTime = std::chrono::microseconds(20);
constexpr int kPollsPerClockRead = 16;

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

uint32_t* FutexWord(std::atomic<uint32_t>& state) { return reinterpret_cast<uint32_t*>(&state); }

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

// Sleeps while the word still holds expected, until a wake-up or the
// absolute CLOCK_MONOTONIC deadline (none when null). False on time-out.
bool FutexWait(std::atomic<uint32_t>& state, uint32_t expected, const timespec* deadline) {
  long rc = syscall(SYS_futex, FutexWord(state), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected, deadline, nullptr,
                    FUTEX_BITSET_MATCH_ANY);
  return !(rc == -1 && errno == ETIMEDOUT);
}

void FutexWakeAll(std::atomic<uint32_t>& state) {
  syscall(SYS_futex, FutexWord(state), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr, 0);
}

// Rounds of polling before a thread that waits for the lock sleeps: the
// locks guard a few lookups, so a holder is usually gone within them.
constexpr int kLockPolls = 200;

}  // namespace

void ManualResetEvent::Set() noexcept {
  uint32_t state = m_state.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    // Setting a set event still writes, so that what this setter wrote is
    // published to a waiter that reads the state afterwards.
    next = (state & kSet) != 0 ? state : ((state + kGenerationStep) & ~kUnsetWithWaiters) | kSet;
    // Sequentially consistent: a full fence before the wake-up below, so a
    // waiter cannot miss it.
  } while (!m_state.compare_exchange_weak(state, next, std::memory_order_seq_cst, std::memory_order_relaxed));
  if ((state & kUnsetWithWaiters) != 0) FutexWakeAll(m_state);
}

void ManualResetEvent::Reset() noexcept { m_state.fetch_and(~kSet, std::memory_order_seq_cst); }

bool ManualResetEvent::IsSet() const noexcept { return (m_state.load(std::memory_order_acquire) & kSet) != 0; }

void ManualResetEvent::Wait() noexcept { Wait(-1); }

WaitResult ManualResetEvent::Wait(int32_t timeoutMs) noexcept {
  uint32_t state = m_state.load(std::memory_order_acquire);
  const uint32_t generation = state / kGenerationStep;
  auto signaled = [generation](uint32_t s) { return (s & kSet) != 0 || s / kGenerationStep != generation; };
  if (signaled(state)) return WaitResult::Signaled;
  if (timeoutMs == 0) return WaitResult::TimedOut;

  const auto spinUntil = std::chrono::steady_clock::now() + kSpinTime;
  do {
    for (int i = 0; i < kPollsPerClockRead; ++i) {
      CpuRelax();
      if (signaled(m_state.load(std::memory_order_acquire))) return WaitResult::Signaled;
    }
  } while (std::chrono::steady_clock::now() < spinUntil);

  timespec deadline{};
  if (timeoutMs > 0) {
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1'000'000'000;
    }
  }
  for (;;) {
    state = m_state.load(std::memory_order_acquire);
    if (signaled(state)) return WaitResult::Signaled;
    if ((state & kUnsetWithWaiters) == 0) {
      const uint32_t marked = state | kUnsetWithWaiters;
      if (!m_state.compare_exchange_weak(state, marked, std::memory_order_acquire, std::memory_order_acquire)) continue;
      state = marked;
    }
    if (!FutexWait(m_state, state, timeoutMs > 0 ? &deadline : nullptr)) {
      return signaled(m_state.load(std::memory_order_acquire)) ? WaitResult::Signaled : WaitResult::TimedOut;
    }
  }
}

uint32_t ReaderWriterLock::AwaitChange(uint32_t state, int& polls) noexcept {
  if (polls < kLockPolls) {
    ++polls;
    CpuRelax();
    return m_state.load(std::memory_order_relaxed);
  }
  if ((state & kSleepers) == 0) {
    if (!m_state.compare_exchange_weak(state, state | kSleepers, std::memory_order_relaxed)) return state;
    state |= kSleepers;
  }
  // Returns at once if the state is no longer what this thread marked: the
  // release that cleared the mark wakes every sleeper.
  FutexWait(m_state, state, nullptr);
  return m_state.load(std::memory_order_relaxed);
}

void ReaderWriterLock::LockShared() noexcept {
  uint32_t state = m_state.load(std::memory_order_relaxed);
  for (int polls = 0;;) {
    if ((state & kWriter) == 0) {
      if (m_state.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    } else {
      state = AwaitChange(state, polls);
    }
  }
}

void ReaderWriterLock::UnlockShared() noexcept {
  uint32_t state = m_state.fetch_sub(1, std::memory_order_release) - 1;
  // The last reader gone while threads sleep: clear the mark and wake them.
  // Should a thread take the lock first, its release does that instead.
  if (state == kSleepers && m_state.compare_exchange_strong(state, 0, std::memory_order_relaxed)) {
    FutexWakeAll(m_state);
  }
}

void ReaderWriterLock::LockExclusive() noexcept {
  uint32_t state = m_state.load(std::memory_order_relaxed);
  for (int polls = 0;;) {
    if ((state & (kWriter | kReaders)) == 0) {
      if (m_state.compare_exchange_weak(state, state | kWriter, std::memory_order_acquire, std::memory_order_relaxed)) {
        return;
      }
    } else {
      state = AwaitChange(state, polls);
    }
  }
}

void ReaderWriterLock::UnlockExclusive() noexcept {
  if ((m_state.exchange(0, std::memory_order_release) & kSleepers) != 0) FutexWakeAll(m_state);
}

}  // namespace platform
