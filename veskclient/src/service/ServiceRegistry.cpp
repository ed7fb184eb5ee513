#include <atomic>
#include <mutex>
#include <vector>

#include "service/Service.h"
#include "simulated/SimulatedDevice.h"

namespace Orvel::Internal::VeskClient {
namespace {

struct Registry {
  std::mutex lock;
  // Every service installed, the current one last: kept as long as the
  // process, so that `latest` can be read without the lock and without
  // taking a reference.
  std::vector<std::shared_ptr<Service>> installed;  // guarded by lock
  std::atomic<Service*> latest{nullptr};
};

// Never destroyed: clients held by other libraries' statics may still ask
// for it while the process exits.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// REQUIRES: registry.lock is held.
void Install(Registry& registry, std::shared_ptr<Service> service) {
  registry.installed.push_back(std::move(service));
  registry.latest.store(registry.installed.back().get(), std::memory_order_release);
}

}  // namespace

std::shared_ptr<Service> CurrentService() {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  if (registry.installed.empty()) Install(registry, MakeSimulatedDevice(Vesk::Testing::SimulatedDeviceOptions{}));
  return registry.installed.back();
}

Service& CurrentServiceUnowned() {
  if (Service* service = TheRegistry().latest.load(std::memory_order_acquire)) return *service;
  return *CurrentService();  // installs the default service; kept by the registry
}

void InstallService(std::shared_ptr<Service> service) {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  Install(registry, std::move(service));
}

}  // namespace Orvel::Internal::VeskClient
