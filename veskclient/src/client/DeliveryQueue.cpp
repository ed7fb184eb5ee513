#include "client/DeliveryQueue.h"

#include <chrono>

#include "client/VeskServiceClient.h"

namespace Orvel::Internal::VeskClient {
namespace {

// How long the idle thread polls before it sleeps: long enough that the next
// message of a busy exchange finds it awake (a sleeping thread costs about
// 12 microseconds to wake), short enough to cost nothing when idle.
constexpr auto kSpinTime = std::chrono::microseconds(20);

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

}  // namespace

std::shared_ptr<DeliveryQueue> DeliveryQueue::Start(platform::WeakRef<VeskServiceClient> target) {
  std::shared_ptr<DeliveryQueue> queue(new DeliveryQueue(std::move(target)));
  // The thread keeps the queue alive until it ends.
  queue->m_thread = std::thread([queue] { queue->Run(); });
  queue->m_threadId = queue->m_thread.get_id();
  return queue;
}

DeliveryQueue::~DeliveryQueue() {
  // The thread holds the queue until it ends, so by now it was stopped and
  // joined or detached; this is for a queue whose Stop was never called.
  if (m_thread.joinable()) m_thread.detach();
}

void DeliveryQueue::Post(Ref<IVeskMessage> message) {
  {
    std::lock_guard guard(m_lock);
    if (m_stopping) return;
    m_items.push_back(Item{std::move(message), nullptr});
  }
  Wake();
}

void DeliveryQueue::Drain() {
  if (OnDeliveryThread()) platform::Throw(platform::hresult::kIllegalMethodCall);
  auto marker = std::make_shared<platform::ManualResetEvent>();
  {
    std::lock_guard guard(m_lock);
    if (m_stopping) return;
    m_items.push_back(Item{nullptr, marker});
  }
  Wake();
  marker->Wait();
}

void DeliveryQueue::Stop() {
  {
    std::lock_guard guard(m_lock);
    if (m_stopping) return;
    m_stopping = true;
  }
  Wake();
  if (OnDeliveryThread()) {
    m_thread.detach();
  } else if (m_thread.joinable()) {
    m_thread.join();
  }
}

void DeliveryQueue::SetFailureObserver(std::function<void(platform::HResult)> observer) {
  std::lock_guard guard(m_lock);
  m_failureObserver = std::move(observer);
}

void DeliveryQueue::Wake() {
  // Sequentially consistent increment and fence: with a weaker store the
  // library's notify can miss a thread that is just going to sleep.
  m_wakeups.fetch_add(1, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  m_wakeups.notify_one();
}

void DeliveryQueue::WaitForWork() {
  const uint32_t seen = m_wakeups.load(std::memory_order_seq_cst);
  {
    std::lock_guard guard(m_lock);
    if (!m_items.empty() || m_stopping) return;
  }
  // Anything posted after the check above has advanced m_wakeups past seen.
  const auto spinUntil = std::chrono::steady_clock::now() + kSpinTime;
  do {
    for (int i = 0; i < 16; ++i) {
      if (m_wakeups.load(std::memory_order_seq_cst) != seen) return;
      CpuRelax();
    }
  } while (std::chrono::steady_clock::now() < spinUntil);
  m_wakeups.wait(seen, std::memory_order_seq_cst);
}

void DeliveryQueue::Run() {
  // Swapped with the queue each round and cleared after it: the two deques
  // keep their storage, so a round allocates nothing.
  std::deque<Item> batch;
  for (;;) {
    bool stopping;
    {
      std::lock_guard guard(m_lock);
      batch.swap(m_items);
      stopping = m_stopping;
    }
    const bool idle = batch.empty();
    for (Item& item : batch) {
      if (item.marker) {
        item.marker->Set();
      } else if (!stopping) {
        Deliver(item.message);
      }
    }
    batch.clear();  // the round's messages are released here, on this thread
    if (stopping) return;
    if (idle) WaitForWork();
  }
}

void DeliveryQueue::Deliver(const Ref<IVeskMessage>& message) {
  platform::HResult failure = platform::hresult::kOk;
  {
    Ref<VeskServiceClient> target = m_target.lock();
    if (!target) return;
    // The library's side of the handler boundary: whatever a handler throws
    // goes back to the library as its HRESULT and ends nothing but that call.
    try {
      target->RaiseMessageReceived(message);
    } catch (...) {
      failure = platform::CurrentErrorInfo().code;
    }
    // The client may be destroyed here, on this thread, when the last other
    // reference was dropped meanwhile: its destructor stops this queue.
  }
  if (failure == platform::hresult::kOk) return;
  std::function<void(platform::HResult)> observer;
  {
    std::lock_guard guard(m_lock);
    observer = m_failureObserver;
  }
  if (observer) observer(failure);
}

}  // namespace Orvel::Internal::VeskClient
