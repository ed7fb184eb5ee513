#include "client/DeliveryQueue.h"

#include <chrono>
#include <utility>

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
  // Messages posted while the thread stopped: dropped.
  for (Item* item = m_shared.head.exchange(nullptr); item != nullptr;) {
    delete std::exchange(item, item->next);
  }
}

void DeliveryQueue::Post(Ref<IVeskMessage> message) {
  // A message that races a stop may still be pushed; it is dropped with the
  // queue.
  if (m_stopping.load(std::memory_order_acquire)) return;
  Push(new Item{std::move(message), nullptr});
}

void DeliveryQueue::Drain() {
  if (OnDeliveryThread()) platform::Throw(platform::hresult::kIllegalMethodCall);
  auto marker = std::make_shared<platform::ManualResetEvent>();
  {
    std::lock_guard guard(m_lock);
    if (m_stopping.load(std::memory_order_acquire)) return;
    Push(new Item{nullptr, marker});
  }
  marker->Wait();
}

void DeliveryQueue::Stop() {
  {
    std::lock_guard guard(m_lock);
    if (m_stopping.load(std::memory_order_relaxed)) return;
    m_stopping.store(true, std::memory_order_seq_cst);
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

void DeliveryQueue::Push(Item* item) {
  Item* head = m_shared.head.load(std::memory_order_relaxed);
  do {
    item->next = head;
    // Sequentially consistent, like the thread's store to `sleeping` before
    // it looks at the head a last time: one of the two sees the other.
  } while (!m_shared.head.compare_exchange_weak(head, item, std::memory_order_seq_cst, std::memory_order_relaxed));
  if (m_shared.sleeping.load(std::memory_order_seq_cst) != 0) Wake();
}

DeliveryQueue::Item* DeliveryQueue::TakeAll() {
  if (m_shared.head.load(std::memory_order_relaxed) == nullptr) return nullptr;
  Item* newest = m_shared.head.exchange(nullptr, std::memory_order_acquire);
  Item* oldest = nullptr;
  while (newest != nullptr) oldest = std::exchange(newest, std::exchange(newest->next, oldest));
  return oldest;
}

void DeliveryQueue::Wake() {
  // Sequentially consistent store and fence: with a weaker store the
  // library's notify can miss a thread that is just going to sleep.
  m_shared.sleeping.store(0, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  m_shared.sleeping.notify_one();
}

void DeliveryQueue::WaitForWork() {
  auto hasWork = [this] {
    return m_shared.head.load(std::memory_order_seq_cst) != nullptr || m_stopping.load(std::memory_order_seq_cst);
  };
  const auto spinUntil = std::chrono::steady_clock::now() + kSpinTime;
  do {
    for (int i = 0; i < 16; ++i) {
      if (hasWork()) return;
      CpuRelax();
    }
  } while (std::chrono::steady_clock::now() < spinUntil);
  m_shared.sleeping.store(1, std::memory_order_seq_cst);
  // A push or stop after this point finds `sleeping` set and wakes us; one
  // before it is seen here.
  if (hasWork()) {
    m_shared.sleeping.store(0, std::memory_order_relaxed);
    return;
  }
  m_shared.sleeping.wait(1, std::memory_order_seq_cst);
}

void DeliveryQueue::Run() {
  for (;;) {
    // Read before the items are taken: a Drain's marker pushed before the
    // stop is among them.
    const bool stopping = m_stopping.load(std::memory_order_seq_cst);
    Item* item = TakeAll();
    if (item == nullptr && !stopping) {
      WaitForWork();
      continue;
    }
    while (item != nullptr) {
      std::unique_ptr<Item> current(std::exchange(item, item->next));
      if (current->marker) {
        current->marker->Set();
      } else if (!stopping) {
        Deliver(current->message);
      }
      // Each message is released here, on this thread, once delivered.
    }
    if (stopping) return;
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
