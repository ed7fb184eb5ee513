/*
 * Runs work at given times on one thread that the first Schedule starts. The multimap keeps the
 * work in time order, and Run sleeps on the condition variable until the earliest entry is due.
 * Stop takes the thread and the pending work out under the lock, then joins.
 */
#include "client/Timer.h"

namespace Orvel::Internal::VeskClient {

void Timer::Schedule(Clock::time_point due, std::function<void()> work) {
  {
    std::lock_guard guard(m_lock);
    if (m_stopping) return;
    // A multimap puts equal due times after the ones already there, so work scheduled for the same
    // moment runs in the order it was scheduled.
    m_work.emplace(due, std::move(work));
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
  }
  m_changed.notify_one();
}

void Timer::Stop() {
  std::thread thread;
  std::multimap<Clock::time_point, std::function<void()>> dropped;
  {
    std::lock_guard guard(m_lock);
    m_stopping = true;
    thread = std::move(m_thread);
    // The work is swapped out under the lock. It is destroyed when Stop returns, after the join,
    // so its destructors run with no lock held.
    dropped.swap(m_work);
  }
  m_changed.notify_one();
  if (thread.joinable()) thread.join();
}

void Timer::Run() {
  std::unique_lock lock(m_lock);
  while (!m_stopping) {
    if (m_work.empty()) {
      m_changed.wait(lock);
      continue;
    }
    auto first = m_work.begin();
    if (Clock::now() < first->first) {
      // Returns early on a Schedule or a Stop. The loop then reads the earliest entry again, so
      // newly added earlier work is not missed.
      m_changed.wait_until(lock, first->first);
      continue;
    }
    std::function<void()> work = std::move(first->second);
    m_work.erase(first);
    lock.unlock();
    work();
    work = nullptr;  // released outside the lock as well
    lock.lock();
  }
}

}  // namespace Orvel::Internal::VeskClient
