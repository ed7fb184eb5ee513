/*
 * Ties a client to its delivery queue and its session. Create starts the queue first, then hands
 * it to the opener so the session can post received messages to it. Session calls are forwarded,
 * and each received message is raised as an event with the client as sender.
 */
#include "client/VeskServiceClient.h"

#include "client/DeliveryQueue.h"
#include "client/VeskMessage.h"

namespace Orvel::Internal::VeskClient {

Ref<VeskServiceClient> VeskServiceClient::Create(const SessionOpener& open) {
  auto client = std::make_shared<VeskServiceClient>(PrivateTag{});
  // The queue gets only a weak reference to the client, so the client is not kept alive by its own
  // delivery thread.
  client->m_delivery = DeliveryQueue::Start(client);
  // Should the session fail to open, the client's destructor stops the thread.
  client->m_session = open(client->m_delivery);
  return client;
}

VeskServiceClient::~VeskServiceClient() {
  // m_delivery is null only when DeliveryQueue::Start threw inside Create.
  if (m_delivery) m_delivery->Stop();
}

platform::EventRegistrationToken VeskServiceClient::MessageReceived(MessageReceivedEventHandler handler) {
  return m_messageReceived.Add(std::move(handler));
}

void VeskServiceClient::MessageReceived(platform::EventRegistrationToken token) { m_messageReceived.Remove(token); }

bool VeskServiceClient::IsActive() { return m_session->IsActive(); }

Ref<platform::IAsyncOperation<bool>> VeskServiceClient::ActivateAsync() { return m_session->ActivateAsync(); }

Ref<platform::IAsyncOperation<bool>> VeskServiceClient::DeactivateAsync() { return m_session->DeactivateAsync(); }

Ref<platform::IAsyncOperation<bool>> VeskServiceClient::SendMessageAsync(const Ref<IVeskMessage>& message) {
  // A null message throws a pointer error before anything is copied or sent.
  if (!message) platform::Throw(platform::hresult::kPointer);
  // Copied now: the sender may change or drop the message as soon as this returns.
  OutgoingMessage copy{message->MessageId(), message->RequestId(), CopyPayload(message->Payload())};
  return m_session->SendMessageAsync(std::move(copy));
}

void VeskServiceClient::RaiseMessageReceived(const Ref<IVeskMessage>& message) {
  Ref<IVeskMessageEventArgs> args = std::make_shared<VeskMessageEventArgs>(message);
  // Each raise wraps the message in new event args, so every handler of this raise sees the same
  // message object.
  m_messageReceived.Raise(platform::RefFromThis<IVeskServiceClient>(this), args);
}

}  // namespace Orvel::Internal::VeskClient
