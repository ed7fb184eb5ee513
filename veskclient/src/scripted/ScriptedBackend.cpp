/*
 * Plays the service for tests. Each client it creates gets a ScriptedSession that forwards every
 * call back here. Each scripted call first consumes any injected failure, then records what it saw
 * under m_lock. Sends look up a queued, standing or default reply and turn it into chunked
 * messages posted to the sender's delivery queue, either at once or through the timer. Tests read
 * the recorded sends, logs, connect requests and counters, push messages to every live queue with
 * Deliver, and wait on those queues with Drain.
 */
#include "scripted/ScriptedBackend.h"

#include <numeric>

#include "client/VeskMessage.h"
#include "client/VeskServiceClient.h"
#include "veskclient/wire/Messages.h"

namespace Vesk::Testing {

using Orvel::Internal::VeskClient::IVeskMessage;
using Orvel::Internal::VeskClient::ServiceSession;
using Orvel::Internal::VeskClient::VeskMessage;
using Orvel::Internal::VeskClient::VeskServiceClient;
using platform::Ref;

namespace {

// A client's view of the scripted service.
class ScriptedSession final : public ServiceSession {
 public:
  ScriptedSession(std::shared_ptr<ScriptedBackend> backend,
                  std::shared_ptr<Orvel::Internal::VeskClient::DeliveryQueue> queue)
      : m_backend(std::move(backend)), m_queue(std::move(queue)) {}
  // Undoes the increment made when FromServiceAsync opened this session. The session holds the
  // backend strongly, so the backend is still there when this runs.
  ~ScriptedSession() override { m_backend->SessionClosed(); }

  bool IsActive() override { return m_backend->SessionIsActive(); }
  Ref<platform::IAsyncOperation<bool>> ActivateAsync() override { return m_backend->Activate(); }
  Ref<platform::IAsyncOperation<bool>> DeactivateAsync() override { return m_backend->Deactivate(); }
  Ref<platform::IAsyncOperation<bool>> SendMessageAsync(Orvel::Internal::VeskClient::OutgoingMessage message) override {
    // Replies go to this session's own queue, so only the sending client receives them. Deliver,
    // by contrast, posts to every live queue.
    return m_backend->Send(m_queue, std::move(message));
  }

 private:
  const std::shared_ptr<ScriptedBackend> m_backend;
  const std::shared_ptr<Orvel::Internal::VeskClient::DeliveryQueue> m_queue;
};

void CheckChunkSizes(const ScriptedReply& reply) {
  size_t total = std::accumulate(reply.chunkSizes.begin(), reply.chunkSizes.end(), size_t{0});
  // An empty chunkSizes means one chunk holding the whole payload. Otherwise the sizes must add up
  // exactly: sizes 2 and 3 fit a 5-byte payload, while 2 and 2 throw.
  if (!reply.chunkSizes.empty() && total != reply.payload.size()) {
    platform::Throw(platform::hresult::kInvalidArgument, u"chunk sizes do not add up to the payload size");
  }
}

// Hands the chunks of a reply to `take`, in order: all but the last with
// status "more data".
template <class Take>
void MakeChunks(const ScriptedReply& reply, uint16_t messageId, uint16_t requestId, Take take) {
  // Sizes {2,3} on a 5-byte payload give bytes 0 to 1 with status more data, then bytes 2 to 4
  // with the reply's own status.
  const size_t count = reply.chunkSizes.empty() ? 1 : reply.chunkSizes.size();
  size_t offset = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t size = reply.chunkSizes.empty() ? reply.payload.size() : reply.chunkSizes[i];
    const bool last = i + 1 == count;
    // Replies stored through SetReply, QueueReply and SetDefaultReply passed CheckChunkSizes, so
    // these slices stay inside the payload.
    auto begin = reply.payload.begin() + static_cast<ptrdiff_t>(offset);
    offset += size;
    take(std::make_shared<VeskMessage>(last ? reply.status : Wire::Status::kMoreData, messageId, requestId,
                                       std::vector<uint8_t>(begin, begin + static_cast<ptrdiff_t>(size))));
  }
}

}  // namespace

// Joins the timer thread and drops delayed replies before any member is destroyed, so no scheduled
// work is running while they go.
ScriptedBackend::~ScriptedBackend() { m_timer.Stop(); }

std::optional<ScriptedBackend::Failure> ScriptedBackend::TakeFailure(ScriptedCall call) {
  // The atomic count lets every scripted call skip the lock when nothing is injected. It is
  // rewritten under the lock after each change to m_failures.
  if (m_readMostly.failureCount.load(std::memory_order_acquire) == 0) return std::nullopt;
  std::lock_guard guard(m_lock);
  auto it = m_failures.find(call);
  if (it == m_failures.end()) return std::nullopt;
  Failure failure = it->second;
  // kAlways never counts down. Otherwise, times 2 fails two calls, and the second one erases the
  // entry. The copy taken above is still returned for that last use.
  if (it->second.remaining != ScriptedService::kAlways && --it->second.remaining <= 0) m_failures.erase(it);
  m_readMostly.failureCount.store(m_failures.size(), std::memory_order_release);
  return failure;
}

bool ScriptedBackend::IsLoggingEnabled() {
  // An injected failure throws here whatever its style, before the flag is read.
  if (auto failure = TakeFailure(ScriptedCall::IsLoggingEnabled)) platform::Throw(failure->code);
  return m_readMostly.loggingEnabled.load(std::memory_order_acquire);
}

void ScriptedBackend::Log(const platform::String& text) {
  if (auto failure = TakeFailure(ScriptedCall::Log)) platform::Throw(failure->code);
  std::string line = text.ToUtf8();
  std::lock_guard guard(m_lock);
  m_loggedLines.push_back(std::move(line));
}

Ref<platform::IAsyncOperation<Ref<ScriptedBackend::IVeskServiceClient>>> ScriptedBackend::FromServiceAsync(
    uint8_t service, uint16_t vendorId, uint16_t productId) {
  if (auto failure = TakeFailure(ScriptedCall::FromService)) {
    // Throw style fails synchronously. The other style returns an operation that completes with
    // the code.
    if (failure->style == FailureStyle::Throw) platform::Throw(failure->code);
    return platform::FailedOperation<Ref<IVeskServiceClient>>(failure->code);
  }
  bool present;
  {
    std::lock_guard guard(m_lock);
    // The request is recorded even when the service is absent, and the presence flag is read in
    // the same locked step.
    m_connectRequests.push_back(ConnectRequest{service, vendorId, productId});
    present = m_present;
  }
  // An absent service completes with a null client rather than with a failure.
  if (!present) return platform::CompletedOperation<Ref<IVeskServiceClient>>(nullptr);

  std::shared_ptr<ScriptedBackend> self = shared_from_this();
  // The opener runs inside Create before it returns, so the by-reference capture is used only
  // during this call.
  Ref<IVeskServiceClient> client = VeskServiceClient::Create([&](const std::shared_ptr<DeliveryQueue>& queue) {
    // The observer holds the backend weakly. A queue that outlives the backend drops handler
    // failures instead of keeping the backend alive.
    queue->SetFailureObserver([weak = std::weak_ptr<ScriptedBackend>(self)](platform::HResult code) {
      if (auto backend = weak.lock()) backend->RecordHandlerFailure(code);
    });
    {
      std::lock_guard guard(m_lock);
      // Only weak pointers are kept, so the backend never keeps a client's queue alive.
      m_queues.push_back(queue);
      ++m_liveSessions;
    }
    return std::make_shared<ScriptedSession>(self, queue);
  });
  return platform::CompletedOperation<Ref<IVeskServiceClient>>(std::move(client));
}

void ScriptedBackend::SessionClosed() {
  std::lock_guard guard(m_lock);
  --m_liveSessions;
}

bool ScriptedBackend::SessionIsActive() {
  if (auto failure = TakeFailure(ScriptedCall::IsActive)) platform::Throw(failure->code);
  std::lock_guard guard(m_lock);
  return m_active;
}

Ref<platform::IAsyncOperation<bool>> ScriptedBackend::Activate() {
  if (auto failure = TakeFailure(ScriptedCall::Activate)) {
    if (failure->style == FailureStyle::Throw) platform::Throw(failure->code);
    return platform::FailedOperation<bool>(failure->code);
  }
  std::lock_guard guard(m_lock);
  m_active = true;
  // Counts every successful call, even one made while already active.
  ++m_activations;
  return platform::CompletedOperation(true);
}

Ref<platform::IAsyncOperation<bool>> ScriptedBackend::Deactivate() {
  if (auto failure = TakeFailure(ScriptedCall::Deactivate)) {
    if (failure->style == FailureStyle::Throw) platform::Throw(failure->code);
    return platform::FailedOperation<bool>(failure->code);
  }
  std::lock_guard guard(m_lock);
  m_active = false;
  ++m_deactivations;
  return platform::CompletedOperation(true);
}

Ref<platform::IAsyncOperation<bool>> ScriptedBackend::Send(const std::shared_ptr<DeliveryQueue>& queue,
                                                           OutgoingMessage message) {
  if (auto failure = TakeFailure(ScriptedCall::Send)) {
    if (failure->style == FailureStyle::Throw) platform::Throw(failure->code);
    return platform::FailedOperation<bool>(failure->code);
  }
  SentMessage sent{message.messageId, message.requestId, std::move(message.payload)};
  std::function<void(const SentMessage&)> hook;
  {
    std::lock_guard guard(m_lock);
    // Recorded before the hook runs, so a hook that reads Sent() finds its own message.
    m_sent.push_back(sent);
    hook = m_onSend;
  }
  // WaitForSent's predicate rechecks the size, so one notify to all waiters after the lock is
  // released is enough.
  m_sentChanged.notify_all();
  // The hook runs with no lock held, so it may call back into the backend.
  if (hook) hook(sent);

  std::shared_ptr<const ScriptedReply> reply = TakeReply(sent.messageId);
  // A reply marked noReply still reports the send as successful.
  if (reply->noReply) return platform::CompletedOperation(true);
  // A zero or negative delay posts every chunk on the sending thread before the operation is
  // returned, so the chunks are queued ahead of anything posted later.
  if (reply->delay.count() <= 0) {
    MakeChunks(*reply, sent.messageId, sent.requestId,
               [&queue](Ref<IVeskMessage> chunk) { queue->Post(std::move(chunk)); });
  } else {
    std::vector<Ref<IVeskMessage>> chunks;
    MakeChunks(*reply, sent.messageId, sent.requestId,
               [&chunks](Ref<IVeskMessage> chunk) { chunks.push_back(std::move(chunk)); });
    // The chunks are built now and posted together when due. The queue is held weakly, so a client
    // destroyed meanwhile receives nothing and is not kept alive.
    m_timer.Schedule(Orvel::Internal::VeskClient::Timer::Clock::now() + reply->delay,
                     [weak = std::weak_ptr<DeliveryQueue>(queue), chunks = std::move(chunks)] {
                       if (auto target = weak.lock()) {
                         for (const auto& chunk : chunks) target->Post(chunk);
                       }
                     });
  }
  return platform::CompletedOperation(true);
}

std::shared_ptr<const ScriptedReply> ScriptedBackend::TakeReply(uint16_t messageId) {
  std::lock_guard guard(m_lock);
  auto queued = m_queuedReplies.find(messageId);
  // A queued reply is used once, oldest first. When none is left, the standing reply for the id
  // applies, and otherwise the default. Example: QueueReply(5, A) then SetReply(5, B) means sends
  // of id 5 get A once, then B every time after.
  if (queued != m_queuedReplies.end() && !queued->second.empty()) {
    std::shared_ptr<const ScriptedReply> reply = std::move(queued->second.front());
    queued->second.pop_front();
    return reply;
  }
  auto standing = m_standingReplies.find(messageId);
  return standing != m_standingReplies.end() ? standing->second : m_defaultReply;
}

void ScriptedBackend::SetReply(uint16_t messageId, ScriptedReply reply) {
  CheckChunkSizes(reply);
  std::lock_guard guard(m_lock);
  m_standingReplies[messageId] = std::make_shared<const ScriptedReply>(std::move(reply));
}

void ScriptedBackend::QueueReply(uint16_t messageId, ScriptedReply reply) {
  CheckChunkSizes(reply);
  std::lock_guard guard(m_lock);
  m_queuedReplies[messageId].push_back(std::make_shared<const ScriptedReply>(std::move(reply)));
}

void ScriptedBackend::SetDefaultReply(ScriptedReply reply) {
  CheckChunkSizes(reply);
  std::lock_guard guard(m_lock);
  m_defaultReply = std::make_shared<const ScriptedReply>(std::move(reply));
}

void ScriptedBackend::SetOnSend(std::function<void(const SentMessage&)> hook) {
  // Declared before the guard, so the old hook is destroyed after the lock is released.
  std::function<void(const SentMessage&)> previous;  // released outside the lock
  std::lock_guard guard(m_lock);
  previous = std::move(m_onSend);
  m_onSend = std::move(hook);
}

std::vector<std::shared_ptr<ScriptedBackend::DeliveryQueue>> ScriptedBackend::LiveQueues() {
  std::vector<std::shared_ptr<DeliveryQueue>> live;
  std::lock_guard guard(m_lock);
  // Expired entries are pruned only here, which keeps m_queues from growing with every client ever
  // created.
  std::erase_if(m_queues, [](const std::weak_ptr<DeliveryQueue>& queue) { return queue.expired(); });
  for (const auto& queue : m_queues) {
    // A queue can still expire between the prune and this lock; such entries are skipped.
    if (auto strong = queue.lock()) live.push_back(std::move(strong));
  }
  return live;
}

void ScriptedBackend::Deliver(uint16_t messageId, uint16_t requestId, platform::HResult status,
                              std::vector<uint8_t> payload) {
  // The strong references are taken under the lock and the posts happen without it. Each queue
  // gets its own message holding its own copy of the payload.
  for (const auto& queue : LiveQueues()) {
    queue->Post(std::make_shared<VeskMessage>(status, messageId, requestId, payload));
  }
}

void ScriptedBackend::Drain() {
  // Drains the queues one after another. Each Drain blocks until that queue's earlier messages are
  // handled, and throws if called on that queue's delivery thread.
  for (const auto& queue : LiveQueues()) queue->Drain();
}

std::vector<SentMessage> ScriptedBackend::Sent() const {
  std::lock_guard guard(m_lock);
  return m_sent;
}

bool ScriptedBackend::WaitForSent(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_lock);
  // Returns false when the timeout passes before count sends are recorded. ClearSent resets the
  // list this compares against.
  return m_sentChanged.wait_for(lock, timeout, [&] { return m_sent.size() >= count; });
}

void ScriptedBackend::ClearSent() {
  std::lock_guard guard(m_lock);
  m_sent.clear();
}

void ScriptedBackend::SetLoggingEnabled(bool enabled) {
  // Written without the lock; IsLoggingEnabled reads it with acquire, also without the lock.
  m_readMostly.loggingEnabled.store(enabled, std::memory_order_release);
}

std::vector<std::string> ScriptedBackend::LoggedLines() const {
  std::lock_guard guard(m_lock);
  return m_loggedLines;
}

void ScriptedBackend::ClearLoggedLines() {
  std::lock_guard guard(m_lock);
  m_loggedLines.clear();
}

void ScriptedBackend::SetServicePresent(bool present) {
  std::lock_guard guard(m_lock);
  m_present = present;
}

std::vector<ConnectRequest> ScriptedBackend::ConnectRequests() const {
  std::lock_guard guard(m_lock);
  return m_connectRequests;
}

size_t ScriptedBackend::LiveClientCount() const {
  std::lock_guard guard(m_lock);
  // Counts sessions opened by FromServiceAsync and not yet destroyed.
  return m_liveSessions;
}

bool ScriptedBackend::IsActive() const {
  std::lock_guard guard(m_lock);
  return m_active;
}

int ScriptedBackend::ActivationCount() const {
  std::lock_guard guard(m_lock);
  return m_activations;
}

int ScriptedBackend::DeactivationCount() const {
  std::lock_guard guard(m_lock);
  return m_deactivations;
}

void ScriptedBackend::InjectFailure(ScriptedCall call, platform::HResult code, FailureStyle style, int times) {
  std::lock_guard guard(m_lock);
  // Zero times removes any injected failure for the call; any other value replaces the previous
  // one and its remaining count.
  if (times == 0) {
    m_failures.erase(call);
  } else {
    m_failures[call] = Failure{code, style, times};
  }
  m_readMostly.failureCount.store(m_failures.size(), std::memory_order_release);
}

void ScriptedBackend::ClearFailure(ScriptedCall call) {
  std::lock_guard guard(m_lock);
  m_failures.erase(call);
  m_readMostly.failureCount.store(m_failures.size(), std::memory_order_release);
}

// Called on a delivery thread, through the observer set in FromServiceAsync, with the HRESULT a
// handler threw.
void ScriptedBackend::RecordHandlerFailure(platform::HResult code) {
  std::lock_guard guard(m_lock);
  m_handlerFailures.push_back(code);
}

std::vector<platform::HResult> ScriptedBackend::HandlerFailures() const {
  std::lock_guard guard(m_lock);
  return m_handlerFailures;
}

}  // namespace Vesk::Testing
