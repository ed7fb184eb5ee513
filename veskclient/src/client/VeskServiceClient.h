// VeskServiceClient: one client of the service, with its session and its
// delivery thread. Every member may be called from any thread; handlers of
// MessageReceived run on the client's delivery thread, one message at a time.
#pragma once

#include <functional>
#include <memory>

#include "client/ModuleObjects.h"
#include "orvel/internal/veskclient/VeskClient.h"
#include "platform/Event.h"
#include "service/Service.h"

namespace Orvel::Internal::VeskClient {

class DeliveryQueue;

class VeskServiceClient final : public IVeskServiceClient, public CountedObject {
  struct PrivateTag {};

 public:
  using SessionOpener = std::function<std::shared_ptr<ServiceSession>(const std::shared_ptr<DeliveryQueue>&)>;

  // A new client whose session `open` makes, given the client's delivery queue.
  static Ref<VeskServiceClient> Create(const SessionOpener& open);

  explicit VeskServiceClient(PrivateTag) {}
  ~VeskServiceClient() override;

  platform::String GetRuntimeClassName() const override { return kVeskServiceClientClass; }

  platform::EventRegistrationToken MessageReceived(MessageReceivedEventHandler handler) override;
  void MessageReceived(platform::EventRegistrationToken token) override;
  bool IsActive() override;
  Ref<platform::IAsyncOperation<bool>> ActivateAsync() override;
  Ref<platform::IAsyncOperation<bool>> DeactivateAsync() override;
  Ref<platform::IAsyncOperation<bool>> SendMessageAsync(const Ref<IVeskMessage>& message) override;

  // On the delivery thread: calls the handlers with this client as sender.
  void RaiseMessageReceived(const Ref<IVeskMessage>& message);

 private:
  std::shared_ptr<DeliveryQueue> m_delivery;
  std::shared_ptr<ServiceSession> m_session;
  // Its lock is taken by the delivery thread on every message, while the
  // senders read the members above for every call: on cache lines of its
  // own. Aligning the event aligns the client too, which keeps the reference
  // counts in front of the client off its lines as well.
  alignas(64) platform::Event<const Ref<IVeskServiceClient>&, const Ref<IVeskMessageEventArgs>&> m_messageReceived;
};

}  // namespace Orvel::Internal::VeskClient
