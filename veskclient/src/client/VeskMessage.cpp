/*
 * Builds messages whose payload is wrapped in a shared platform vector, and copies a payload's
 * bytes into a standard vector.
 */
#include "client/VeskMessage.h"

namespace Orvel::Internal::VeskClient {

VeskMessage::VeskMessage() : m_payload(std::make_shared<platform::Vector<uint8_t>>()) {}

VeskMessage::VeskMessage(platform::HResult status, uint16_t messageId, uint16_t requestId, std::vector<uint8_t> payload)
    : m_status(status),
      m_messageId(messageId),
      m_requestId(requestId),
      m_payload(std::make_shared<platform::Vector<uint8_t>>(std::move(payload))) {}

std::vector<uint8_t> CopyPayload(const Ref<platform::IVector<uint8_t>>& payload) {
  // A message whose payload was set to null copies as no bytes instead of failing.
  if (!payload) return {};
  return platform::ToStdVector<uint8_t>(payload);
}

}  // namespace Orvel::Internal::VeskClient
