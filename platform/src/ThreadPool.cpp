#include "platform/ThreadPool.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/Error.h"

namespace platform {
namespace {

// A cached pool: every queued item is matched by an idle worker or by one
// that is starting, so work never waits behind workers that block. Workers
// idle for kIdleTimeout retire.
constexpr auto kIdleTimeout = std::chrono::seconds(5);

class Pool {
 public:
  void Submit(std::function<void()> work) {
    std::unique_lock lock(m_lock);
    m_queue.push_back(std::move(work));
    if (m_queue.size() <= m_idle + m_starting) {
      lock.unlock();
      m_wake.notify_one();
      return;
    }
    ++m_starting;
    ++m_workers;
    try {
      std::thread([this] { Run(); }).detach();
    } catch (const std::system_error&) {
      --m_starting;
      --m_workers;
      // The busy workers reach the item in time; with none, nobody would.
      if (m_workers == 0) {
        m_queue.pop_back();
        Throw(hresult::kOutOfMemory);
      }
    }
  }

  size_t WorkerCount() {
    std::lock_guard guard(m_lock);
    return m_workers;
  }

 private:
  void Run() {
    std::unique_lock lock(m_lock);
    --m_starting;
    for (;;) {
      while (m_queue.empty()) {
        ++m_idle;
        const bool woken = m_wake.wait_for(lock, kIdleTimeout, [this] { return !m_queue.empty(); });
        --m_idle;
        if (!woken) {
          --m_workers;
          return;
        }
      }
      std::function<void()> work = std::move(m_queue.front());
      m_queue.pop_front();
      lock.unlock();
      work();
      work = nullptr;  // release what the work captured before going idle
      lock.lock();
    }
  }

  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  size_t m_workers = 0;
  size_t m_idle = 0;
  size_t m_starting = 0;
};

// Never destroyed: detached workers may still wait on it while the process
// exits.
Pool& ThePool() {
  static Pool* s_pool = new Pool;
  return *s_pool;
}

}  // namespace

void ThreadPool::Submit(std::function<void()> work) { ThePool().Submit(std::move(work)); }

size_t ThreadPool::WorkerCount() { return ThePool().WorkerCount(); }

}  // namespace platform
