// Synchronisation: a manual-reset event with a timed wait, a non-recursive
// critical section and a reader-writer lock, with RAII guards.
//
// The event spins briefly before it sleeps (about as long as a sleep and a
// wake-up cost, some 20 microseconds), so a wait that is satisfied within
// that time never pays for them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

enum class WaitResult { Signaled, TimedOut };

class ManualResetEvent {
 public:
  ManualResetEvent() = default;
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  // Wakes every waiter; the event stays set until Reset. What the setter
  // wrote before Set is visible to a waiter that returns Signaled.
  void Set() noexcept;
  void Reset() noexcept;
  bool IsSet() const noexcept;

  void Wait() noexcept;
  // A negative timeout waits without limit.
  WaitResult Wait(int32_t timeoutMs) noexcept;

 private:
  static constexpr uint32_t kUnset = 0;
  static constexpr uint32_t kSet = 1;
  static constexpr uint32_t kUnsetWithWaiters = 2;
  std::atomic<uint32_t> m_state{kUnset};
};

// A non-recursive lock.
class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Lock() { m_mutex.lock(); }
  void Unlock() { m_mutex.unlock(); }

  class Guard {
   public:
    explicit Guard(CriticalSection& section) : m_section(section) { m_section.Lock(); }
    ~Guard() { m_section.Unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    CriticalSection& m_section;
  };

 private:
  std::mutex m_mutex;
};

// A lock that readers share and a writer holds alone. Readers may join
// while a writer waits, as with the C library's default reader-writer lock.
// One 32-bit word, so that it can share a cache line with what it guards:
// whoever takes the lock then finds that data at hand. A thread that cannot
// take it polls briefly, then sleeps until the holder releases it.
class ReaderWriterLock {
 public:
  ReaderWriterLock() = default;
  ReaderWriterLock(const ReaderWriterLock&) = delete;
  ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

  void LockShared() noexcept;
  void UnlockShared() noexcept;
  void LockExclusive() noexcept;
  void UnlockExclusive() noexcept;

  class ReadGuard {
   public:
    explicit ReadGuard(ReaderWriterLock& lock) : m_lock(lock) { m_lock.LockShared(); }
    ~ReadGuard() { m_lock.UnlockShared(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

   private:
    ReaderWriterLock& m_lock;
  };

  class WriteGuard {
   public:
    explicit WriteGuard(ReaderWriterLock& lock) : m_lock(lock) { m_lock.LockExclusive(); }
    ~WriteGuard() { m_lock.UnlockExclusive(); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

   private:
    ReaderWriterLock& m_lock;
  };

 private:
  // Waits for the state to change from `state`, which kept the caller from
  // taking the lock; returns the state then.
  uint32_t AwaitChange(uint32_t state, int& polls) noexcept;

  friend struct ReaderWriterLockTestAccess;  // sees whether a thread sleeps on the lock

  // Bit 31: a writer holds the lock; bit 30: a thread may sleep waiting for
  // it; bits 0 to 29: the readers holding it.
  static constexpr uint32_t kWriter = 1u << 31;
  static constexpr uint32_t kSleepers = 1u << 30;
  static constexpr uint32_t kReaders = kSleepers - 1;
  std::atomic<uint32_t> m_state{0};
};

}  // namespace platform
