// A thread of the library that runs work at given times, in time order.
// Work runs on the timer's thread with no lock held; it must not own the
// timer (the timer cannot be destroyed on its own thread). Stop, or the
// destructor, joins the thread and drops the work not yet run. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace Orvel::Internal::VeskClient {

class Timer {
 public:
  using Clock = std::chrono::steady_clock;

  Timer() = default;
  ~Timer() { Stop(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Starts the thread on first use; ignored once stopped.
  void Schedule(Clock::time_point due, std::function<void()> work);
  void Stop();

 private:
  void Run();

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::multimap<Clock::time_point, std::function<void()>> m_work;  // guarded by m_lock
  bool m_stopping = false;                                         // guarded by m_lock
  std::thread m_thread;                                            // guarded by m_lock
};

}  // namespace Orvel::Internal::VeskClient
