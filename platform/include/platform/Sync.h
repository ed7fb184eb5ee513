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
#include <shared_mutex>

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

class ReaderWriterLock {
 public:
  ReaderWriterLock() = default;
  ReaderWriterLock(const ReaderWriterLock&) = delete;
  ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

  class ReadGuard {
   public:
    explicit ReadGuard(ReaderWriterLock& lock) : m_lock(lock) { m_lock.m_mutex.lock_shared(); }
    ~ReadGuard() { m_lock.m_mutex.unlock_shared(); }
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

   private:
    ReaderWriterLock& m_lock;
  };

  class WriteGuard {
   public:
    explicit WriteGuard(ReaderWriterLock& lock) : m_lock(lock) { m_lock.m_mutex.lock(); }
    ~WriteGuard() { m_lock.m_mutex.unlock(); }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

   private:
    ReaderWriterLock& m_lock;
  };

 private:
  std::shared_mutex m_mutex;
};

}  // namespace platform
