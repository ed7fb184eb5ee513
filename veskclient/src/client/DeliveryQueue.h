// The delivery thread of one client: a queue of received messages that one
// long-lived thread of the library hands, in order, to the client's
// MessageReceived handlers.
//
// Post, Drain and Stop may be called from any thread; Post takes no lock.
// The thread holds the client only while it delivers a message, so the
// client's last reference may drop on the delivery thread itself; Stop then
// detaches the thread instead of joining it, and the thread ends once that
// delivery returns.
#pragma once

#include <atomic>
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
    Item* next = nullptr;
  };

  explicit DeliveryQueue(platform::WeakRef<VeskServiceClient> target) : m_target(std::move(target)) {}
  void Push(Item* item);
  // Everything pushed so far, oldest first; null when nothing was.
  Item* TakeAll();
  void Run();
  void WaitForWork();
  void Deliver(const Ref<IVeskMessage>& message);
  void Wake();

  // Written by every Post and by the thread on every round: on a cache line
  // of their own, apart from what a Post only reads.
  struct alignas(64) {
    // The items not yet taken, newest first; pushed without a lock.
    std::atomic<Item*> head{nullptr};
    // 1 while the thread sleeps, or is about to; a push or a stop that
    // finds it so sets it to 0 and wakes the thread.
    std::atomic<uint32_t> sleeping{0};
  } m_shared;
  const platform::WeakRef<VeskServiceClient> m_target;
  std::atomic<bool> m_stopping{false};
  // Orders the pushes of Drain with Stop, so that no marker is pushed after
  // the thread took its last items; guards m_failureObserver.
  std::mutex m_lock;
  std::function<void(platform::HResult)> m_failureObserver;  // guarded by m_lock
  std::thread m_thread;
  std::thread::id m_threadId;
};

}  // namespace Orvel::Internal::VeskClient
