// VeskMessage and VeskMessageEventArgs. A message is filled by one thread and
// then only read: the component fills the messages it sends before the send,
// and the library fills the messages it delivers before their delivery.
#pragma once

#include <cstdint>
#include <vector>

#include "client/ModuleObjects.h"
#include "orvel/internal/veskclient/VeskClient.h"

namespace Orvel::Internal::VeskClient {

class VeskMessage final : public IVeskMessage, public CountedObject {
 public:
  // An empty message: status 0, ids 0, an empty payload.
  VeskMessage();
  VeskMessage(platform::HResult status, uint16_t messageId, uint16_t requestId, std::vector<uint8_t> payload);

  platform::String GetRuntimeClassName() const override { return kVeskMessageClass; }

  int32_t Status() const override { return m_status; }
  uint16_t MessageId() const override { return m_messageId; }
  void MessageId(uint16_t value) override { m_messageId = value; }
  uint16_t RequestId() const override { return m_requestId; }
  void RequestId(uint16_t value) override { m_requestId = value; }
  Ref<platform::IVector<uint8_t>> Payload() const override { return m_payload; }
  void Payload(Ref<platform::IVector<uint8_t>> value) override { m_payload = std::move(value); }

 private:
  int32_t m_status = 0;
  uint16_t m_messageId = 0;
  uint16_t m_requestId = 0;
  Ref<platform::IVector<uint8_t>> m_payload;
};

class VeskMessageEventArgs final : public IVeskMessageEventArgs, public CountedObject {
 public:
  explicit VeskMessageEventArgs(Ref<IVeskMessage> message) : m_message(std::move(message)) {}

  platform::String GetRuntimeClassName() const override { return u"Orvel.Internal.VeskClient.VeskMessageEventArgs"; }
  Ref<IVeskMessage> Message() const override { return m_message; }

 private:
  Ref<IVeskMessage> m_message;
};

// The bytes of a payload; a null payload has none.
std::vector<uint8_t> CopyPayload(const Ref<platform::IVector<uint8_t>>& payload);

}  // namespace Orvel::Internal::VeskClient
