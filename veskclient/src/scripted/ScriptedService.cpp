/*
 * Every call of ScriptedService is passed on to the ScriptedBackend it was built with, which holds
 * the scripted state and does the locking. UseScriptedService makes that backend, installs it as
 * the current service so that clients created afterwards talk to it, and returns the front that
 * scripts and reads it. Push is Deliver with request id 0.
 */
#include "veskclient/testing/ScriptedService.h"

#include "scripted/ScriptedBackend.h"

namespace Vesk::Testing {

ScriptedService::ScriptedService(std::shared_ptr<ScriptedBackend> backend) : m_backend(std::move(backend)) {}
ScriptedService::~ScriptedService() = default;

void ScriptedService::SetReply(uint16_t messageId, ScriptedReply reply) {
  m_backend->SetReply(messageId, std::move(reply));
}
void ScriptedService::QueueReply(uint16_t messageId, ScriptedReply reply) {
  m_backend->QueueReply(messageId, std::move(reply));
}
void ScriptedService::SetDefaultReply(ScriptedReply reply) { m_backend->SetDefaultReply(std::move(reply)); }
void ScriptedService::SetOnSend(std::function<void(const SentMessage&)> hook) { m_backend->SetOnSend(std::move(hook)); }

void ScriptedService::Deliver(uint16_t messageId, uint16_t requestId, platform::HResult status,
                              std::vector<uint8_t> payload) {
  m_backend->Deliver(messageId, requestId, status, std::move(payload));
}
void ScriptedService::Push(uint16_t messageId, platform::HResult status, std::vector<uint8_t> payload) {
  // A push is a delivery tied to no request, so it goes through Deliver with request id 0.
  m_backend->Deliver(messageId, 0, status, std::move(payload));
}
void ScriptedService::Drain() { m_backend->Drain(); }

std::vector<SentMessage> ScriptedService::Sent() const { return m_backend->Sent(); }
// The count comes from copying the whole sent list out of the backend and taking its size.
size_t ScriptedService::SentCount() const { return m_backend->Sent().size(); }
bool ScriptedService::WaitForSent(size_t count, std::chrono::milliseconds timeout) const {
  return m_backend->WaitForSent(count, timeout);
}
void ScriptedService::ClearSent() { m_backend->ClearSent(); }

void ScriptedService::SetLoggingEnabled(bool enabled) { m_backend->SetLoggingEnabled(enabled); }
std::vector<std::string> ScriptedService::LoggedLines() const { return m_backend->LoggedLines(); }
void ScriptedService::ClearLoggedLines() { m_backend->ClearLoggedLines(); }

void ScriptedService::SetServicePresent(bool present) { m_backend->SetServicePresent(present); }
std::vector<ConnectRequest> ScriptedService::ConnectRequests() const { return m_backend->ConnectRequests(); }
size_t ScriptedService::LiveClientCount() const { return m_backend->LiveClientCount(); }

bool ScriptedService::IsActive() const { return m_backend->IsActive(); }
int ScriptedService::ActivationCount() const { return m_backend->ActivationCount(); }
int ScriptedService::DeactivationCount() const { return m_backend->DeactivationCount(); }

void ScriptedService::InjectFailure(ScriptedCall call, platform::HResult code, FailureStyle style, int times) {
  m_backend->InjectFailure(call, code, style, times);
}
void ScriptedService::ClearFailure(ScriptedCall call) { m_backend->ClearFailure(call); }

std::vector<platform::HResult> ScriptedService::HandlerFailures() const { return m_backend->HandlerFailures(); }

std::shared_ptr<ScriptedService> UseScriptedService() {
  // Made shared: the backend derives from enable_shared_from_this, and both the registry and the
  // returned front hold it; the registry keeps its reference for the rest of the process.
  auto backend = std::make_shared<ScriptedBackend>();
  // Installed before the front is returned, so every client created after this call reaches this
  // backend, while clients created earlier keep the session they were created with.
  Orvel::Internal::VeskClient::InstallService(backend);
  return std::make_shared<ScriptedService>(std::move(backend));
}

}  // namespace Vesk::Testing
