// The interface of the sensor-service client library
// "Orvel.Internal.VeskClient", as its users see it. Users activate its classes
// by runtime class name and never link against the library.
//
// Messages reach MessageReceived handlers on a thread of the library, never
// on the sender's. A handler's failure goes back to the library as its
// HRESULT. The chunks of one reply carry the request's id and arrive in
// order; every chunk but the last has status 0x800700EA (more data); a
// payload is never null.
#pragma once

#include <cstdint>

#include "platform/Async.h"
#include "platform/Collections.h"
#include "platform/Event.h"
#include "platform/Object.h"
#include "platform/String.h"

namespace Orvel::Internal::VeskClient {

using platform::Ref;

inline constexpr char16_t kVeskServiceClientClass[] = u"Orvel.Internal.VeskClient.VeskServiceClient";
inline constexpr char16_t kVeskMessageClass[] = u"Orvel.Internal.VeskClient.VeskMessage";

inline constexpr platform::HResult kMoreData = platform::MakeHResult(0x800700EA);

class IVeskMessage : public virtual platform::IInspectable {
 public:
  virtual int32_t Status() const = 0;
  virtual uint16_t MessageId() const = 0;
  virtual void MessageId(uint16_t value) = 0;
  virtual uint16_t RequestId() const = 0;
  virtual void RequestId(uint16_t value) = 0;
  // Never null on a received message; empty when it carries no bytes.
  virtual Ref<platform::IVector<uint8_t>> Payload() const = 0;
  virtual void Payload(Ref<platform::IVector<uint8_t>> value) = 0;
};

class IVeskMessageEventArgs : public virtual platform::IInspectable {
 public:
  virtual Ref<IVeskMessage> Message() const = 0;
};

class IVeskServiceClient;

// (sender, args): the sender is the client that received the message.
using MessageReceivedEventHandler =
    platform::Delegate<const Ref<IVeskServiceClient>&, const Ref<IVeskMessageEventArgs>&>;

class IVeskServiceClient : public virtual platform::IInspectable {
 public:
  virtual platform::EventRegistrationToken MessageReceived(MessageReceivedEventHandler handler) = 0;
  virtual void MessageReceived(platform::EventRegistrationToken token) = 0;
  virtual bool IsActive() = 0;
  virtual Ref<platform::IAsyncOperation<bool>> ActivateAsync() = 0;
  virtual Ref<platform::IAsyncOperation<bool>> DeactivateAsync() = 0;
  // Replies come through MessageReceived.
  virtual Ref<platform::IAsyncOperation<bool>> SendMessageAsync(const Ref<IVeskMessage>& message) = 0;
};

// Statics of VeskServiceClient, on its activation factory.
class IVeskServiceClientStatics : public virtual platform::IInspectable {
 public:
  virtual bool IsLoggingEnabled() = 0;
  virtual void Log(const platform::String& text) = 0;
  // Completes with null when the device has no such service.
  virtual Ref<platform::IAsyncOperation<Ref<IVeskServiceClient>>> FromServiceAsync(uint8_t service, uint16_t vendorId,
                                                                                  uint16_t productId) = 0;
};

}  // namespace Orvel::Internal::VeskClient
