#include "service/VeskServiceClientHelper.h"

#include <array>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "diagnostics/LogMessage.h"
#include "platform/Activation.h"
#include "service/LittleEndian.h"
#include "service/ScopeExit.h"
#include "service/WaitForCompletion.h"

#if !defined(KINET_VESK_SERVICE) || !defined(KINET_VESK_VENDOR_ID) || !defined(KINET_VESK_PRODUCT_ID)
#error "The service identity (KINET_VESK_SERVICE, KINET_VESK_VENDOR_ID, KINET_VESK_PRODUCT_ID) is a build setting"
#endif

using Orvel::Internal::ScopeExit;
using Orvel::Internal::WaitForCompletion;
using Orvel::Internal::VeskClient::IVeskServiceClientStatics;
using Orvel::Internal::VeskClient::kMoreData;
using Orvel::Internal::VeskClient::kVeskMessageClass;
using Orvel::Internal::VeskClient::kVeskServiceClientClass;
using platform::Ref;

namespace {

// The service identity passed to the outside library when the link connects.
constexpr uint8_t kServiceNumber = KINET_VESK_SERVICE;
constexpr uint16_t kVendorId = KINET_VESK_VENDOR_ID;
constexpr uint16_t kProductId = KINET_VESK_PRODUCT_ID;

constexpr platform::HResult kClientInactive = platform::MakeHResult(0x8007048C);

constexpr char kInvokeGeneral[] = "VeskServiceClientHelper::InvokeGeneral";
constexpr char kOnMessageReceived[] = "VeskServiceClientHelper::OnMessageReceived";

// A request's event, on another cache line than its reference counts: the
// library's thread takes its share of the event just before it sets it,
// while the request polls it. The counts lead the shared block; 48 bytes
// between them and the event put the event on the next line of any block
// that the heap aligns to 16 bytes.
std::shared_ptr<platform::ManualResetEvent> NewRequestEvent() {
  struct Block {
    std::array<std::byte, 48> apart;
    platform::ManualResetEvent event;
  };
  auto block = std::make_shared<Block>();
  return std::shared_ptr<platform::ManualResetEvent>(block, &block->event);
}

}  // namespace

Ref<platform::IAsyncOperation<Ref<VeskServiceClientHelper>>> VeskServiceClientHelper::FromServiceAsync() {
  LogMessage(u"[%S] Service: %u vid: 0x%x pid: 0x%x", "VeskServiceClientHelper::FromServiceAsync",
             static_cast<unsigned>(kServiceNumber), static_cast<unsigned>(kVendorId),
             static_cast<unsigned>(kProductId));
  return platform::CreateAsyncOperation([]() -> Ref<VeskServiceClientHelper> {
    auto statics = platform::GetActivationFactory<IVeskServiceClientStatics>(kVeskServiceClientClass);
    Ref<IVeskServiceClient> client = platform::Await(statics->FromServiceAsync(kServiceNumber, kVendorId, kProductId));
    if (!client) return nullptr;
    return Create(std::move(client));
  });
}

Ref<VeskServiceClientHelper> VeskServiceClientHelper::Create(Ref<IVeskServiceClient> client) {
  if (!client) platform::Throw(platform::hresult::kPointer);
  // The constructor is private; the link is owned by a Ref from its birth.
  Ref<VeskServiceClientHelper> link(new VeskServiceClientHelper(std::move(client)));
  // The subscription holds the link weakly and is never removed: it keeps
  // the link alive for nobody, and a message after the link is gone fails
  // with RPC_E_DISCONNECTED back to the library.
  link->m_client->MessageReceived(
      platform::WeakDelegate<MessageReceivedEventHandler>(link, &VeskServiceClientHelper::OnMessageReceived));
  return link;
}

VeskServiceClientHelper::VeskServiceClientHelper(Ref<IVeskServiceClient> client) : m_client(std::move(client)) {
  LogMessage(u"[%S] ", "VeskServiceClientHelper::VeskServiceClientHelper");
}

VeskServiceClientHelper::~VeskServiceClientHelper() = default;

Ref<platform::IAsyncOperation<bool>> VeskServiceClientHelper::ActivateAsync() {
  LogMessage(u"[%S] ", "VeskServiceClientHelper::ActivateAsync");
  return m_client->ActivateAsync();
}

Ref<platform::IAsyncOperation<bool>> VeskServiceClientHelper::DeactivateAsync() {
  LogMessage(u"[%S] ", "VeskServiceClientHelper::DeactivateAsync");
  return m_client->DeactivateAsync();
}

platform::EventRegistrationToken VeskServiceClientHelper::MessageReceived(MessageReceivedEventHandler handler) {
  return m_messageReceived.Add(std::move(handler));
}

void VeskServiceClientHelper::MessageReceived(platform::EventRegistrationToken token) {
  m_messageReceived.Remove(token);
}

void VeskServiceClientHelper::OnMessageReceived(const Ref<IVeskServiceClient>& sender,
                                                const Ref<IVeskMessageEventArgs>& args) {
  if (!args) platform::Throw(platform::hresult::kPointer);
  Ref<IVeskMessage> message = args->Message();
  if (!message) platform::Throw(platform::hresult::kPointer);

  const uint16_t requestId = message->RequestId();
  const int32_t status = message->Status();
  LogMessage(u"[%S] Request id: %d status: 0x%x", kOnMessageReceived, static_cast<int>(requestId),
             static_cast<unsigned>(status));

  bool waiting;
  {
    platform::ReaderWriterLock::ReadGuard guard(m_pendingLock);
    waiting = m_pendingRequests.Contains(requestId);
  }

  if (!waiting) {
    LogMessage(u"[%S] No ongoing request, notifying client...", kOnMessageReceived);
    TakeChunks(requestId);
    m_messageReceived.Raise(sender, args);
    return;
  }

  {
    platform::ReaderWriterLock::WriteGuard guard(m_replyLock);
    auto& chunks = m_replyChunks[requestId];
    if (!chunks) chunks = std::make_shared<ChunkList>();
    chunks->Append(std::move(message));
  }

  if (status == kMoreData) return;

  std::shared_ptr<platform::ManualResetEvent> event;
  {
    platform::ReaderWriterLock::ReadGuard guard(m_pendingLock);
    if (auto* filed = m_pendingRequests.Find(requestId)) event = *filed;
  }

  if (event) {
    LogMessage(u"[%S] Notifying waiting client: %d", kOnMessageReceived, static_cast<int>(requestId));
    event->Set();
  } else {
    LogMessage(u"[%S] No waiting client for request: %d", kOnMessageReceived, static_cast<int>(requestId));
    TakeChunks(requestId);
  }
}

std::shared_ptr<uint8_t[]> VeskServiceClientHelper::Invoke(int32_t& status, uint32_t& length,
                                                           const HIDMessage::Request& request, RequestForm form) {
  LogMessage(u"[%S] ", kInvokeGeneral);

  if (!m_client->IsActive()) {
    status = kClientInactive;
    LogMessage(u"[%S] Vesk is not active", kInvokeGeneral);
    return nullptr;
  }

  Ref<IVeskMessage> message = CreateMessage();
  const uint16_t requestId = TakeNextRequestId();
  message->RequestId(requestId);
  LogMessage(u"[%S] Prepared message with request id: %d", kInvokeGeneral, static_cast<int>(requestId));
  if (form == RequestForm::Payload) {
    PrepareMessage(request, message);
  } else {
    message->MessageId(request.MessageId);
  }

  // Chunks still filed under this id belong to an earlier request with the
  // same id that stopped waiting; they are dropped before the id is filed
  // again, so that they neither join this reply nor linger.
  TakeChunks(requestId);

  auto event = NewRequestEvent();
  FilePending(requestId, event);
  // From here until the request takes its chunks, a failure leaves nothing
  // of the request behind.
  ScopeExit cleanup([this, requestId] {
    RemovePending(requestId);
    TakeChunks(requestId);
  });

  WaitForCompletion(m_client->SendMessageAsync(message));

  const int32_t timeoutMs = m_timeoutMs.load(std::memory_order_relaxed);
  if (event->Wait(timeoutMs) == platform::WaitResult::TimedOut) {
    LogMessage(u"[%S] Request timed out after: %d ms status: %d", kInvokeGeneral, timeoutMs, -1);
  }

  RemovePending(requestId);
  std::shared_ptr<ChunkList> chunks = TakeChunks(requestId);
  cleanup.Dismiss();

  if (!chunks || chunks->Empty()) {
    LogMessage(u"[%S] Didn't receive response", kInvokeGeneral);
    status = platform::hresult::kFail;
    return nullptr;
  }

  LogMessage(u"[%S] Received response of %d chunks", kInvokeGeneral, static_cast<int>(chunks->Size()));

  // Chunks without a payload vector count as empty. Each payload is fetched
  // once, and the references are dropped only after the copying: taking or
  // dropping one is an atomic operation, which waits until every earlier
  // store has reached memory, so between two copies it would stop the next
  // from starting while the last still streams out.
  std::vector<Ref<platform::IVector<uint8_t>>> payloads;
  payloads.reserve(chunks->Size());
  size_t total = 0;
  for (size_t i = 0; i < chunks->Size(); ++i) {
    payloads.push_back((*chunks)[i]->Payload());
    if (payloads.back()) total += payloads.back()->Size();
  }
  auto bytes = std::make_shared_for_overwrite<uint8_t[]>(total);
  size_t copied = 0;
  for (const auto& payload : payloads) {
    if (payload) copied += payload->GetMany(0, std::span<uint8_t>(bytes.get() + copied, total - copied));
  }
  payloads.clear();

  status = chunks->Last()->Status();
  length = static_cast<uint32_t>(copied);
  if (chunks->Size() == 1) {
    LogMessage(u"[%S] Constructed single response data of length: %d", kInvokeGeneral, static_cast<int>(length));
  } else {
    LogMessage(u"[%S] Constructed combined response data of length: %d", kInvokeGeneral, static_cast<int>(length));
  }
  return bytes;
}

void VeskServiceClientHelper::PrepareMessage(const HIDMessage::Request& request, const Ref<IVeskMessage>& message) {
  message->MessageId(request.MessageId);
  if (request.Payload != nullptr && request.PayloadLength != 0) {
    message->Payload(std::make_shared<platform::Vector<uint8_t>>(
        std::vector<uint8_t>(request.Payload, request.Payload + request.PayloadLength)));
  }
}

uint16_t VeskServiceClientHelper::TakeNextRequestId() {
  uint16_t current = m_nextRequestId.load();
  uint16_t next;
  do {
    next = current == 0xFFFF ? 1 : static_cast<uint16_t>(current + 1);
  } while (!m_nextRequestId.compare_exchange_weak(current, next));
  return next;
}

Ref<VeskServiceClientHelper::IVeskMessage> VeskServiceClientHelper::CreateMessage() const {
  // The class name is built once, as every request creates a message; never
  // destroyed, like the link it serves until the process ends.
  static const platform::String* const s_messageClass = new platform::String(kVeskMessageClass);
  return platform::As<IVeskMessage>(platform::GetActivationFactory(*s_messageClass)->ActivateInstance());
}

void VeskServiceClientHelper::FilePending(uint16_t requestId, std::shared_ptr<platform::ManualResetEvent> event) {
  platform::ReaderWriterLock::WriteGuard guard(m_pendingLock);
  m_pendingRequests[requestId] = std::move(event);
}

void VeskServiceClientHelper::RemovePending(uint16_t requestId) {
  std::shared_ptr<platform::ManualResetEvent> removed;  // released after the lock
  platform::ReaderWriterLock::WriteGuard guard(m_pendingLock);
  removed = m_pendingRequests.Take(requestId);
}

std::shared_ptr<VeskServiceClientHelper::ChunkList> VeskServiceClientHelper::TakeChunks(uint16_t requestId) {
  platform::ReaderWriterLock::WriteGuard guard(m_replyLock);
  return m_replyChunks.Take(requestId);
}

ReplyBuffer<uint8_t> VeskServiceClientHelper::InvokeWithTimeRange(int32_t& status, uint32_t& length,
                                                                  HIDMessageId messageId,
                                                                  const HIDMessage::TimeRange& range) {
  const std::array<uint8_t, HIDMessage::TimeRange::kSize> payload = range.Encode();
  HIDMessage::Request request{static_cast<uint16_t>(messageId), payload.data(), HIDMessage::TimeRange::kSize};
  return InvokeGeneral<uint8_t>(status, length, request, RequestForm::Payload);
}

ReplyBuffer<uint8_t> VeskServiceClientHelper::InvokeByMessageId(int32_t& status, uint32_t& length,
                                                                HIDMessageId messageId) {
  HIDMessage::Request request{static_cast<uint16_t>(messageId)};
  return InvokeGeneral<uint8_t>(status, length, request, RequestForm::IdOnly);
}

namespace {

// The 8-byte payload of a reading at a time: the ticks, little-endian.
// A null time gives a request without payload.
struct TimePayload {
  explicit TimePayload(const int64_t* time) : present(time != nullptr) {
    if (present) HIDMessage::StoreLE<int64_t>(bytes.data(), 0, *time);
  }
  HIDMessage::Request For(HIDMessageId messageId) const {
    return {static_cast<uint16_t>(messageId), present ? bytes.data() : nullptr, sizeof(int64_t)};
  }
  std::array<uint8_t, sizeof(int64_t)> bytes{};
  bool present;
};

}  // namespace

ReplyBuffer<HIDMessage::ActivityMonitorReading> VeskServiceClientHelper::InvokeCurrentActivityReading(
    int32_t& status, uint32_t& length) {
  HIDMessage::Request request{static_cast<uint16_t>(HIDMessageId::ActivityCurrentReading)};
  return InvokeGeneral<HIDMessage::ActivityMonitorReading>(status, length, request, RequestForm::IdOnly);
}

ReplyBuffer<HIDMessage::ActivityMonitorReading> VeskServiceClientHelper::InvokeActivityReadingAt(int32_t& status,
                                                                                                 uint32_t& length,
                                                                                                 const int64_t* time) {
  TimePayload payload(time);
  return InvokeGeneral<HIDMessage::ActivityMonitorReading>(status, length, payload.For(HIDMessageId::ActivityAt),
                                                           RequestForm::Payload);
}

ReplyBuffer<HIDMessage::StepCounterReading> VeskServiceClientHelper::InvokeCurrentStepCounterReading(int32_t& status,
                                                                                                     uint32_t& length) {
  HIDMessage::Request request{static_cast<uint16_t>(HIDMessageId::StepCounterCurrentReading)};
  return InvokeGeneral<HIDMessage::StepCounterReading>(status, length, request, RequestForm::IdOnly);
}

ReplyBuffer<HIDMessage::StepCounterReading> VeskServiceClientHelper::InvokeStepCounterReadingAt(int32_t& status,
                                                                                                uint32_t& length,
                                                                                                const int64_t* time) {
  TimePayload payload(time);
  return InvokeGeneral<HIDMessage::StepCounterReading>(status, length, payload.For(HIDMessageId::StepCountAt),
                                                       RequestForm::Payload);
}
