// The scripted service: a sensor service that tests drive by hand.
//
// A test installs it with UseScriptedService() before the component first
// connects (VeskServiceClient::FromServiceAsync); every client created
// afterwards talks to it. It answers each sent message with the reply scripted
// for its message id, records every sent message, pushes unsolicited messages,
// keeps the logging switch and the logged lines, counts activations and
// deactivations, and fails chosen calls with a chosen HRESULT.
//
// All clients of one scripted service share its state. The service takes and
// answers messages whether or not the clients are active (the component sends
// only while they are). Every member may be
// called from any thread. Messages reach the clients' MessageReceived
// handlers on each client's delivery thread, never on the caller's thread;
// hooks run on the thread that triggered them, with no lock of the service
// held.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Error.h"

namespace Vesk::Testing {

class ScriptedBackend;

// A message as the client library took it from the component.
struct SentMessage {
  uint16_t messageId = 0;
  uint16_t requestId = 0;
  std::vector<uint8_t> payload;  // empty when the message carried none
};

// What the service answers to one message.
struct ScriptedReply {
  platform::HResult status = platform::hresult::kOk;
  std::vector<uint8_t> payload;
  // The payload's split into chunks, in order; their sum must equal the
  // payload's size. Empty: one chunk. Every chunk but the last carries the
  // status 0x800700EA (more data), the last one `status`.
  std::vector<size_t> chunkSizes;
  // The reply is delivered this long after the send (0: at once).
  std::chrono::milliseconds delay{0};
  // No reply at all; the test may Deliver one itself ("hold").
  bool noReply = false;
};

inline ScriptedReply NoReply() {
  ScriptedReply reply;
  reply.noReply = true;
  return reply;
}

// The library calls whose failure a test can inject.
enum class ScriptedCall { FromService, IsLoggingEnabled, Log, IsActive, Activate, Deactivate, Send };

enum class FailureStyle {
  Throw,            // the call itself fails
  ErrorCompletion,  // the returned operation completes with the error (synchronous calls: as Throw)
};

// What the component passed to VeskServiceClient::FromServiceAsync.
struct ConnectRequest {
  uint8_t service = 0;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
};

class ScriptedService {
 public:
  // The status of the reply to a message id that has no script.
  static constexpr platform::HResult kUnscriptedStatus = platform::hresult::kNotImplemented;
  static constexpr int kAlways = -1;

  explicit ScriptedService(std::shared_ptr<ScriptedBackend> backend);
  ~ScriptedService();
  ScriptedService(const ScriptedService&) = delete;
  ScriptedService& operator=(const ScriptedService&) = delete;

  // --- Replies. Queued replies of a message id are used first, one per
  // send, then its standing reply, then the default reply (at first: status
  // kUnscriptedStatus, no payload).
  // REQUIRES (each): the chunk sizes add up to the payload size (else E_INVALIDARG).
  void SetReply(uint16_t messageId, ScriptedReply reply);
  void QueueReply(uint16_t messageId, ScriptedReply reply);
  void SetDefaultReply(ScriptedReply reply);
  // Called with each message that the service took, after it was recorded
  // and before its scripted reply is produced, on the sender's thread.
  void SetOnSend(std::function<void(const SentMessage&)> hook);

  // --- Delivery to every live client (an unsolicited message, or a reply
  // chunk that the test hands over itself). Any status and payload.
  void Deliver(uint16_t messageId, uint16_t requestId, platform::HResult status, std::vector<uint8_t> payload);
  // An unsolicited message: request id 0, which no request ever holds.
  void Push(uint16_t messageId, platform::HResult status, std::vector<uint8_t> payload);
  // Blocks until every message delivered so far (replies due included, delayed
  // ones not yet due excluded) has been handed to the handlers.
  // REQUIRES: not called on a delivery thread (fails with E_ILLEGAL_METHOD_CALL).
  void Drain();

  // --- What the component sent, in order.
  std::vector<SentMessage> Sent() const;
  size_t SentCount() const;
  // True once `count` messages were sent; false when the time-out passed first.
  bool WaitForSent(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  void ClearSent();

  // --- Logging (VeskServiceClient::IsLoggingEnabled and ::Log). Off at first.
  void SetLoggingEnabled(bool enabled);
  std::vector<std::string> LoggedLines() const;  // UTF-8, in order
  void ClearLoggedLines();

  // --- Connection. While not present, FromServiceAsync completes with null.
  void SetServicePresent(bool present);
  std::vector<ConnectRequest> ConnectRequests() const;
  size_t LiveClientCount() const;

  // --- Activation state, shared by the clients. Inactive at first.
  bool IsActive() const;
  int ActivationCount() const;    // successful ActivateAsync calls
  int DeactivationCount() const;  // successful DeactivateAsync calls

  // --- Failures. The next `times` calls (kAlways: until cleared) fail with
  // `code`. A failed call changes nothing and records nothing.
  void InjectFailure(ScriptedCall call, platform::HResult code, FailureStyle style = FailureStyle::Throw,
                     int times = kAlways);
  void ClearFailure(ScriptedCall call);

  // HRESULTs of the MessageReceived handlers that failed, in order.
  std::vector<platform::HResult> HandlerFailures() const;

 private:
  std::shared_ptr<ScriptedBackend> m_backend;
};

// Installs a new scripted service as the one that stands behind every client
// created from now on (and behind the logging statics), and returns it. A
// service once installed lives as long as the process.
std::shared_ptr<ScriptedService> UseScriptedService();

}  // namespace Vesk::Testing
