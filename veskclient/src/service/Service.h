// What stands behind the client library: a service (the scripted service of
// the tests or the simulated device) and one session of it per client.
//
// The statics of VeskServiceClient ask the current service on every call;
// a client keeps the session it was created with. Every member may be called
// from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "orvel/internal/veskclient/VeskClient.h"
#include "platform/Async.h"

namespace Orvel::Internal::VeskClient {

// A message as the library took it from its sender, copied.
struct OutgoingMessage {
  uint16_t messageId = 0;
  uint16_t requestId = 0;
  std::vector<uint8_t> payload;
};

class ServiceSession {
 public:
  virtual ~ServiceSession() = default;
  virtual bool IsActive() = 0;
  virtual Ref<platform::IAsyncOperation<bool>> ActivateAsync() = 0;
  virtual Ref<platform::IAsyncOperation<bool>> DeactivateAsync() = 0;
  // Takes the message; its reply, if any, goes to the client's delivery queue.
  virtual Ref<platform::IAsyncOperation<bool>> SendMessageAsync(OutgoingMessage message) = 0;
};

class Service {
 public:
  virtual ~Service() = default;
  virtual bool IsLoggingEnabled() = 0;
  virtual void Log(const platform::String& text) = 0;
  virtual Ref<platform::IAsyncOperation<Ref<IVeskServiceClient>>> FromServiceAsync(uint8_t service, uint16_t vendorId,
                                                                                   uint16_t productId) = 0;
};

// The service behind the clients created from now on: the one installed
// last, or a simulated device with default options when none was.
std::shared_ptr<Service> CurrentService();
// The same for the calls of the library's statics that come on every line a
// caller writes: without the lock and without counting a reference. Every
// service installed stays alive as long as the process, so the reference
// stays valid after the service is replaced.
Service& CurrentServiceUnowned();
void InstallService(std::shared_ptr<Service> service);

}  // namespace Orvel::Internal::VeskClient
