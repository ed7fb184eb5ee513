/*
 * Keeps the one link to the sensor service and the registry of ids that hold it.
 * GetControllerAsync and ActivateAsync register an id and activate the link's outside client.
 * DeactivateAsync drops ids and deactivates the client once the registry is empty. The link is
 * created lazily under s_clientLock and then published through an atomic flag, so
 * GetServiceHelperRef and ServiceLink can read it without the lock.
 */
#include "service/HidController.h"

#include <atomic>
#include <utility>

#include "service/ScopeExit.h"
#include "service/WaitForCompletion.h"

using platform::Ref;

namespace {

// The one link. Written once, under s_clientLock, before it is published;
// read without the lock only after s_serviceHelperPublished says it is set.
// Dropped by its static destructor at unload.
Ref<VeskServiceClientHelper> s_serviceHelper;
std::atomic<bool> s_serviceHelperPublished{false};

}  // namespace

Ref<VeskServiceClientHelper> GetServiceHelperRef() {
  // The acquire load pairs with the release store in EnsureServiceHelper, so s_serviceHelper is
  // read only after its assignment is visible.
  if (!s_serviceHelperPublished.load(std::memory_order_acquire)) return nullptr;
  return s_serviceHelper;
}

Ref<VeskServiceClientHelper> ServiceLink() {
  Ref<VeskServiceClientHelper> link = GetServiceHelperRef();
  // Throws a generic failure in every case where GetServiceHelperRef would return null.
  if (!link) platform::Throw(platform::hresult::kFail);
  return link;
}

namespace Orvel::Kinet {

using Orvel::Internal::ScopeExit;
using Orvel::Internal::WaitForCompletion;

platform::CriticalSection* s_clientLock = new platform::CriticalSection();
Ref<std::map<HIDClientId, bool>> s_clients = std::make_shared<std::map<HIDClientId, bool>>();

Ref<HidController> HidController::s_instance;
std::once_flag HidController::s_instanceOnce;

namespace {

constexpr platform::HResult kNotSupported = platform::MakeHResult(0x80070032);
constexpr int32_t kRequestTimeoutMs = 5000;

// Ids 4 to 11 are released one by one; any other id releases every id
// outside that range (the monitors' ids 0 to 3 among them).
bool IsReleasedAlone(HIDClientId id) {
  auto value = static_cast<int32_t>(id);
  // For example, id 7 is released alone, while ids 2 and 12 are not.
  return value >= 4 && value <= 11;
}

}  // namespace

HidController::~HidController() {
  delete s_clientLock;
  s_clientLock = nullptr;
}

Ref<platform::IAsyncOperation<Ref<HidController>>> HidController::GetControllerAsync(HIDClientId id) {
  return platform::CreateAsyncOperation([id]() -> Ref<HidController> {
    {
      platform::CriticalSection::Guard guard(*s_clientLock);
      // A failure in this section leaves the id unregistered, also when an
      // earlier call had registered it.
      ScopeExit unregister([id] { s_clients->erase(id); });

      EnsureServiceHelper();
      if (!s_serviceHelper) platform::Throw(kNotSupported, u"Kinet is not supported on this device");
      // try_emplace leaves an already registered id as it is, so repeated calls keep a single
      // entry.
      s_clients->try_emplace(id, true);
      s_serviceHelper->m_timeoutMs.store(kRequestTimeoutMs, std::memory_order_relaxed);
      // Blocks this pool thread until activation completes, while still holding s_clientLock.
      if (!s_serviceHelper->m_client->IsActive()) WaitForCompletion(s_serviceHelper->ActivateAsync());

      unregister.Dismiss();
    }
    // Runs after the lock is released, and every successful call returns the same controller.
    std::call_once(s_instanceOnce, [] { s_instance = std::make_shared<HidController>(); });
    return s_instance;
  });
}

platform::Task<void> HidController::ActivateAsync(HIDClientId id) {
  return platform::RunTask([id] {
    platform::CriticalSection::Guard guard(*s_clientLock);
    if (!s_serviceHelper) {
      EnsureServiceHelper();
      // When there is no service, the task completes quietly and registers nothing, whereas
      // GetControllerAsync throws.
      if (!s_serviceHelper) return;
    }
    s_clients->try_emplace(id, true);
    WaitForCompletion(s_serviceHelper->ActivateAsync());
  });
}

platform::Task<void> HidController::DeactivateAsync(HIDClientId id) {
  return platform::RunTask([id] {
    platform::CriticalSection::Guard guard(*s_clientLock);
    if (!s_serviceHelper) return;

    if (IsReleasedAlone(id)) {
      s_clients->erase(id);
    } else {
      // Builds a new map holding only ids 4 to 11 and swaps it in. For example, {0, 2, 5, 12} with
      // id 2 becomes {5}, so the client stays active.
      auto kept = std::make_shared<std::map<HIDClientId, bool>>();
      for (const auto& [key, value] : *s_clients) {
        if (IsReleasedAlone(key)) kept->emplace(key, value);
      }
      s_clients = std::move(kept);
    }

    if (s_clients->empty()) WaitForCompletion(s_serviceHelper->DeactivateAsync());
  });
}

Ref<VeskServiceClientHelper> HidController::GetServiceHelper() { return GetServiceHelperRef(); }

std::vector<HIDClientId> HidController::RegisteredIdsForTesting() {
  platform::CriticalSection::Guard guard(*s_clientLock);
  std::vector<HIDClientId> ids;
  for (const auto& entry : *s_clients) ids.push_back(entry.first);
  return ids;
}

void HidController::EnsureServiceHelper() {
  if (s_serviceHelper) return;
  Ref<VeskServiceClientHelper> link = platform::Await(VeskServiceClientHelper::FromServiceAsync());
  // A null link means there is no sensor service, so the flag stays false and a later call tries
  // again.
  if (!link) return;
  s_serviceHelper = std::move(link);
  // Set only after s_serviceHelper is assigned, so a reader that sees true also sees the link.
  s_serviceHelperPublished.store(true, std::memory_order_release);
}

}  // namespace Orvel::Kinet
