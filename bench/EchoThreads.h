// The floors of a request round trip: a bare request handed to a long-lived
// delivery thread, which answers it at once. What a real exchange adds on
// top (messages, bookkeeping, chunks) is the component's and the library's
// cost; what these cost is the machine's.
//
// CondVarEcho sleeps on both sides (a mutex and two condition variables);
// SpinEcho spins briefly before it sleeps (C++20 atomic wait and notify).
// One requester at a time: RoundTrip is not meant for concurrent callers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace bench {

class CondVarEcho {
 public:
  CondVarEcho();
  ~CondVarEcho();
  CondVarEcho(const CondVarEcho&) = delete;
  CondVarEcho& operator=(const CondVarEcho&) = delete;

  void RoundTrip();

 private:
  void Run();

  std::mutex m_lock;
  std::condition_variable m_requested;
  std::condition_variable m_answered;
  uint64_t m_request = 0;   // guarded by m_lock
  uint64_t m_answer = 0;    // guarded by m_lock
  bool m_stopping = false;  // guarded by m_lock
  std::thread m_thread;
};

class SpinEcho {
 public:
  SpinEcho();
  ~SpinEcho();
  SpinEcho(const SpinEcho&) = delete;
  SpinEcho& operator=(const SpinEcho&) = delete;

  void RoundTrip();

 private:
  static constexpr uint32_t kStop = 0xFFFFFFFF;
  void Run();

  // Every store before a notify is sequentially consistent: with g++ 12's
  // library a release store there can lose the wake-up of a thread that is
  // just going to sleep.
  std::atomic<uint32_t> m_request{0};
  std::atomic<uint32_t> m_answer{0};
  std::thread m_thread;
};

}  // namespace bench
