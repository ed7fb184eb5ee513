// The delivery thread of one client: a queue of received messages that one
// long-lived thread of the library hands, in order, to the client's
// MessageReceived handlers.
//
// Post, Drain and Stop may be called from any thread. The thread holds the
// client only while it delivers a message, so the client's last reference
// may drop on the delivery thread itself; Stop then detaches the thread
// instead of joining it, and the thread ends once that delivery returns.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "orvel/internal/veskclient/VeskClient.h"
#include "platform/Sync.h"

namespace Orvel::Internal::VeskClient {

class VeskServiceClient;

class DeliveryQueue {
 public:
  // Starts the thread; it delivers to target while target lives.
  static std::shared_ptr<DeliveryQueue> Start(platform::WeakRef<VeskServiceClient> target);

  DeliveryQueue(const DeliveryQueue&) = delete;
  DeliveryQueue& operator=(const DeliveryQueue&) = delete;
  ~DeliveryQueue();

  // Queues a message for delivery; dropped once the queue is stopped.
  void Post(Ref<IVeskMessage> message);
  // Blocks until everything posted before has been delivered (or dropped by
  // a stop). REQUIRES: not called on this queue's thread.
  void Drain();
  // Stops the thread: joins it, or detaches it when called on it. Messages
  // not yet delivered are dropped. Idempotent.
  void Stop();

  bool OnDeliveryThread() const { return std::this_thread::get_id() == m_threadId; }

  // Receives the HRESULT of each failed handler call, on the delivery thread.
  void SetFailureObserver(std::function<void(platform::HResult)> observer);

 private:
  struct Item {
    Ref<IVeskMessage> message;                           // a message to deliver, or
    std::shared_ptr<platform::ManualResetEvent> marker;  // a Drain waiting for this point
  };

  explicit DeliveryQueue(platform::WeakRef<VeskServiceClient> target) : m_target(std::move(target)) {}
  void Run();
  void WaitForWork();
  void Deliver(const Ref<IVeskMessage>& message);
  void Wake();

  const platform::WeakRef<VeskServiceClient> m_target;
  std::mutex m_lock;
  std::deque<Item> m_items;                                  // guarded by m_lock
  bool m_stopping = false;                                   // guarded by m_lock
  std::function<void(platform::HResult)> m_failureObserver;  // guarded by m_lock
  // Advanced after every change of the queue; the thread waits on it.
  std::atomic<uint32_t> m_wakeups{0};
  std::thread m_thread;
  std::thread::id m_threadId;
};

}  // namespace Orvel::Internal::VeskClient
