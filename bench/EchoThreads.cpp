/*
 * Each echo starts a thread that runs Run, which copies the latest request number into the answer.
 * RoundTrip raises the request, wakes that thread and waits until the answer equals its number.
 * The destructor signals a stop, wakes the thread and joins it.
 */
#include "EchoThreads.h"

namespace bench {

// m_thread is declared last, so the lock, condition variables and counters exist before Run
// starts.
CondVarEcho::CondVarEcho() : m_thread([this] { Run(); }) {}

CondVarEcho::~CondVarEcho() {
  {
    std::lock_guard guard(m_lock);
    m_stopping = true;
  }
  m_requested.notify_one();
  m_thread.join();
}

void CondVarEcho::RoundTrip() {
  uint64_t request;
  {
    std::lock_guard guard(m_lock);
    request = ++m_request;
  }
  m_requested.notify_one();
  std::unique_lock lock(m_lock);
  m_answered.wait(lock, [&] { return m_answer == request; });
}

void CondVarEcho::Run() {
  std::unique_lock lock(m_lock);
  for (;;) {
    m_requested.wait(lock, [&] { return m_request != m_answer || m_stopping; });
    if (m_stopping) return;
    m_answer = m_request;
    // The mutex is released before the notify, so the woken requester does not block on it.
    lock.unlock();
    m_answered.notify_one();
    lock.lock();
  }
}

SpinEcho::SpinEcho() : m_thread([this] { Run(); }) {}

SpinEcho::~SpinEcho() {
  m_request.store(kStop, std::memory_order_seq_cst);
  m_request.notify_one();
  m_thread.join();
}

void SpinEcho::RoundTrip() {
  uint32_t request = m_request.load(std::memory_order_relaxed) + 1;
  // After 0xFFFFFFFE the next number would equal kStop and end Run, so it wraps to 1.
  if (request == kStop) request = 1;
  m_request.store(request, std::memory_order_seq_cst);
  m_request.notify_one();
  for (uint32_t answer = m_answer.load(std::memory_order_seq_cst); answer != request;
       answer = m_answer.load(std::memory_order_seq_cst)) {
    m_answer.wait(answer, std::memory_order_seq_cst);
  }
}

void SpinEcho::Run() {
  uint32_t seen = 0;
  for (;;) {
    // Returns at once when m_request already differs from seen.
    m_request.wait(seen, std::memory_order_seq_cst);
    seen = m_request.load(std::memory_order_seq_cst);
    if (seen == kStop) return;
    m_answer.store(seen, std::memory_order_seq_cst);
    m_answer.notify_one();
  }
}

}  // namespace bench
