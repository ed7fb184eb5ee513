// The component's one link to the sensor service.
//
// Wraps one outside VeskServiceClient and turns its stream of received
// messages into blocking request/reply exchanges (InvokeGeneral and the
// request builders), passing every message that answers no waiting request
// on through MessageReceived. One link per process, created by the
// connection registry and held by s_serviceHelper until unload.
//
// Threads: requests run on pool threads and block there; OnMessageReceived
// and the MessageReceived handlers run on the client library's thread. The
// two reader-writer locks are never held together, nor while a line is
// written, an event is set or MessageReceived is raised.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "module/ModuleObject.h"
#include "orvel/internal/veskclient/VeskClient.h"
#include "platform/Async.h"
#include "platform/Event.h"
#include "platform/Object.h"
#include "platform/Sync.h"
#include "service/ChunkList.h"
#include "service/HIDMessage.h"
#include "service/RequestIdMap.h"

namespace Orvel::Kinet {
class HidController;
}

class IVeskServiceClientHelperPublicNonVirtuals : public virtual platform::IInspectable {};

class VeskServiceClientHelper final : public IVeskServiceClientHelperPublicNonVirtuals,
                                      public Orvel::Kinet::ModuleObject {
 public:
  using IVeskServiceClient = Orvel::Internal::VeskClient::IVeskServiceClient;
  using IVeskMessage = Orvel::Internal::VeskClient::IVeskMessage;
  using IVeskMessageEventArgs = Orvel::Internal::VeskClient::IVeskMessageEventArgs;
  using MessageReceivedEventHandler = Orvel::Internal::VeskClient::MessageReceivedEventHandler;

  // Connects to the sensor service; completes with null when the device has
  // none.
  static platform::Ref<platform::IAsyncOperation<platform::Ref<VeskServiceClientHelper>>> FromServiceAsync();

  // Wraps client: writes the constructor's line, then subscribes to the
  // client's messages through a weak reference to the new link.
  static platform::Ref<VeskServiceClientHelper> Create(platform::Ref<IVeskServiceClient> client);
  ~VeskServiceClientHelper() override;

  platform::String GetRuntimeClassName() const override { return u"VeskServiceClientHelper"; }

  platform::Ref<platform::IAsyncOperation<bool>> ActivateAsync();
  platform::Ref<platform::IAsyncOperation<bool>> DeactivateAsync();

  platform::EventRegistrationToken MessageReceived(MessageReceivedEventHandler handler);
  void MessageReceived(platform::EventRegistrationToken token);

  // The handler of the client's messages: files a reply chunk under its
  // request id and wakes the request on its last chunk; raises
  // MessageReceived for a message that no request waits for. Failures of the
  // library calls propagate to the library.
  void OnMessageReceived(const platform::Ref<IVeskServiceClient>& sender,
                         const platform::Ref<IVeskMessageEventArgs>& args);

  // One blocking exchange. Sets status on every return and length only when
  // a reply is built (callers set both to 0 first). The payload form sends
  // request.Payload when it is non-null with a non-zero length; the id-only
  // form reads request.MessageId alone.
  enum class RequestForm { Payload, IdOnly };
  template <class TReply = uint8_t>
  ReplyBuffer<TReply> InvokeGeneral(int32_t& status, uint32_t& length, const HIDMessage::Request& request,
                                    RequestForm form = RequestForm::Payload) {
    return ReplyBuffer<TReply>(Invoke(status, length, request, form));
  }

  // Request builders: each fills status and length from InvokeGeneral.
  ReplyBuffer<uint8_t> InvokeWithTimeRange(int32_t& status, uint32_t& length, HIDMessageId messageId,
                                           const HIDMessage::TimeRange& range);
  ReplyBuffer<uint8_t> InvokeByMessageId(int32_t& status, uint32_t& length, HIDMessageId messageId);
  ReplyBuffer<HIDMessage::ActivityMonitorReading> InvokeCurrentActivityReading(int32_t& status, uint32_t& length);
  ReplyBuffer<HIDMessage::ActivityMonitorReading> InvokeActivityReadingAt(int32_t& status, uint32_t& length,
                                                                          const int64_t* time);
  ReplyBuffer<HIDMessage::StepCounterReading> InvokeCurrentStepCounterReading(int32_t& status, uint32_t& length);
  ReplyBuffer<HIDMessage::StepCounterReading> InvokeStepCounterReadingAt(int32_t& status, uint32_t& length,
                                                                         const int64_t* time);

  // Milliseconds a request waits for its reply; 3000 after construction,
  // 5000 once the registry handed out a controller.
  std::atomic<int32_t> m_timeoutMs{3000};

  // Not part of the link's contract: for tests of the request-id sequence.
  uint16_t NextRequestIdForTesting() const { return m_nextRequestId.load(); }

 private:
  friend class Orvel::Kinet::HidController;  // reads the outside client's active state
  friend struct VeskServiceClientHelperTestAccess;
  using ChunkList = Orvel::Kinet::ChunkList;

  explicit VeskServiceClientHelper(platform::Ref<IVeskServiceClient> client);

  std::shared_ptr<uint8_t[]> Invoke(int32_t& status, uint32_t& length, const HIDMessage::Request& request,
                                    RequestForm form);
  void PrepareMessage(const HIDMessage::Request& request, const platform::Ref<IVeskMessage>& message);
  uint16_t TakeNextRequestId();
  platform::Ref<IVeskMessage> CreateMessage() const;
  void FilePending(uint16_t requestId, std::shared_ptr<platform::ManualResetEvent> event);
  void RemovePending(uint16_t requestId);
  // Removes the chunks filed under requestId and hands them over, so that
  // they are released after the lock.
  std::shared_ptr<ChunkList> TakeChunks(uint16_t requestId);

  platform::Event<const platform::Ref<IVeskServiceClient>&, const platform::Ref<IVeskMessageEventArgs>&>
      m_messageReceived;
  platform::Ref<IVeskServiceClient> m_client;
  std::atomic<uint16_t> m_nextRequestId{0};
  // Each lock shares one cache line with the map it guards (while no more
  // than two requests wait): a request and the library's thread take turns
  // with them, and the lock then brings the map along.
  alignas(64) platform::ReaderWriterLock m_pendingLock;
  Orvel::Kinet::RequestIdMap<std::shared_ptr<platform::ManualResetEvent>> m_pendingRequests;
  alignas(64) platform::ReaderWriterLock m_replyLock;
  Orvel::Kinet::RequestIdMap<std::shared_ptr<ChunkList>> m_replyChunks;
};

// The process-wide link: null until the connection registry creates it;
// never replaced afterwards; dropped at unload. Read it through
// GetServiceHelperRef() (safe against the one write).
platform::Ref<VeskServiceClientHelper> GetServiceHelperRef();

// The link for a monitor's request, held for its duration. A monitor reaches
// apps only after its connection created the link, so a missing link fails
// with E_FAIL rather than being an expected state.
platform::Ref<VeskServiceClientHelper> ServiceLink();
