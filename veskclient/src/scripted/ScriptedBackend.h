// The scripted service as the library sees it: the Service behind the
// clients, and the state that ScriptedService scripts and reads.
// Thread-safe; no lock is held while a hook, a delivery queue or a platform
// operation is called.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "client/DeliveryQueue.h"
#include "client/Timer.h"
#include "service/Service.h"
#include "veskclient/testing/ScriptedService.h"

namespace Vesk::Testing {

class ScriptedBackend final : public Orvel::Internal::VeskClient::Service,
                              public std::enable_shared_from_this<ScriptedBackend> {
  using DeliveryQueue = Orvel::Internal::VeskClient::DeliveryQueue;
  using OutgoingMessage = Orvel::Internal::VeskClient::OutgoingMessage;
  using IVeskServiceClient = Orvel::Internal::VeskClient::IVeskServiceClient;

 public:
  ScriptedBackend() = default;
  ~ScriptedBackend() override;

  // Service.
  bool IsLoggingEnabled() override;
  void Log(const platform::String& text) override;
  platform::Ref<platform::IAsyncOperation<platform::Ref<IVeskServiceClient>>> FromServiceAsync(
      uint8_t service, uint16_t vendorId, uint16_t productId) override;

  // What the sessions forward.
  bool SessionIsActive();
  platform::Ref<platform::IAsyncOperation<bool>> Activate();
  platform::Ref<platform::IAsyncOperation<bool>> Deactivate();
  platform::Ref<platform::IAsyncOperation<bool>> Send(const std::shared_ptr<DeliveryQueue>& queue,
                                                      OutgoingMessage message);
  void SessionClosed();

  // What ScriptedService forwards.
  void SetReply(uint16_t messageId, ScriptedReply reply);
  void QueueReply(uint16_t messageId, ScriptedReply reply);
  void SetDefaultReply(ScriptedReply reply);
  void SetOnSend(std::function<void(const SentMessage&)> hook);
  void Deliver(uint16_t messageId, uint16_t requestId, platform::HResult status, std::vector<uint8_t> payload);
  void Drain();
  std::vector<SentMessage> Sent() const;
  bool WaitForSent(size_t count, std::chrono::milliseconds timeout) const;
  void ClearSent();
  void SetLoggingEnabled(bool enabled);
  std::vector<std::string> LoggedLines() const;
  void ClearLoggedLines();
  void SetServicePresent(bool present);
  std::vector<ConnectRequest> ConnectRequests() const;
  size_t LiveClientCount() const;
  bool IsActive() const;
  int ActivationCount() const;
  int DeactivationCount() const;
  void InjectFailure(ScriptedCall call, platform::HResult code, FailureStyle style, int times);
  void ClearFailure(ScriptedCall call);
  std::vector<platform::HResult> HandlerFailures() const;

 private:
  struct Failure {
    platform::HResult code;
    FailureStyle style;
    int remaining;  // ScriptedService::kAlways: until cleared
  };

  // The failure injected for the call, used up by one; none when there is none.
  std::optional<Failure> TakeFailure(ScriptedCall call);
  // Replies are shared, never changed: a send reads its reply without a copy.
  std::shared_ptr<const ScriptedReply> TakeReply(uint16_t messageId);
  std::vector<std::shared_ptr<DeliveryQueue>> LiveQueues();
  void RecordHandlerFailure(platform::HResult code);

  mutable std::mutex m_lock;
  mutable std::condition_variable m_sentChanged;
  std::map<uint16_t, std::deque<std::shared_ptr<const ScriptedReply>>> m_queuedReplies;
  std::map<uint16_t, std::shared_ptr<const ScriptedReply>> m_standingReplies;
  std::shared_ptr<const ScriptedReply> m_defaultReply =
      std::make_shared<const ScriptedReply>(ScriptedReply{ScriptedService::kUnscriptedStatus});
  std::function<void(const SentMessage&)> m_onSend;
  std::vector<SentMessage> m_sent;
  std::vector<std::string> m_loggedLines;
  bool m_present = true;
  std::vector<ConnectRequest> m_connectRequests;
  std::vector<std::weak_ptr<DeliveryQueue>> m_queues;
  size_t m_liveSessions = 0;
  bool m_active = false;
  int m_activations = 0;
  int m_deactivations = 0;
  std::map<ScriptedCall, Failure> m_failures;
  // Read without the lock on every call (the logging switch before every
  // line a caller writes), from the callers' threads at once: on a cache
  // line of their own, which the writes of the calls never take away.
  struct alignas(64) {
    std::atomic<bool> loggingEnabled{false};
    // m_failures.size(), written under the lock: while no failure is
    // injected, the calls take no lock to look for one.
    std::atomic<size_t> failureCount{0};
  } m_readMostly;
  std::vector<platform::HResult> m_handlerFailures;
  // Delayed replies; its work holds no reference to this backend.
  Orvel::Internal::VeskClient::Timer m_timer;
};

}  // namespace Vesk::Testing
