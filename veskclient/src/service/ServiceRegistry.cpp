#include <mutex>

#include "service/Service.h"
#include "simulated/SimulatedDevice.h"

namespace Orvel::Internal::VeskClient {
namespace {

struct Registry {
  std::mutex lock;
  std::shared_ptr<Service> current;  // guarded by lock
};

// Never destroyed: clients held by other libraries' statics may still ask
// for it while the process exits.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

std::shared_ptr<Service> CurrentService() {
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  if (!registry.current) registry.current = MakeSimulatedDevice(Vesk::Testing::SimulatedDeviceOptions{});
  return registry.current;
}

void InstallService(std::shared_ptr<Service> service) {
  std::shared_ptr<Service> previous;  // released outside the lock
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  previous = std::move(registry.current);
  registry.current = std::move(service);
}

}  // namespace Orvel::Internal::VeskClient
