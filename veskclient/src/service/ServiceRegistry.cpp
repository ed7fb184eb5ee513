#include <atomic>
#include <cstdint>
#include <mutex>

#include "service/Service.h"
#include "simulated/SimulatedDevice.h"

namespace Orvel::Internal::VeskClient {
namespace {

struct Registry {
  std::mutex lock;
  std::shared_ptr<Service> current;  // guarded by lock
  // Advanced after every install, so that a thread's cached service can
  // tell that it was replaced.
  std::atomic<uint64_t> installs{0};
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

Service& CurrentServiceOfThisThread() {
  struct Cache {
    uint64_t installs = 0;
    std::shared_ptr<Service> service;
  };
  thread_local Cache cache;
  const uint64_t installs = TheRegistry().installs.load(std::memory_order_acquire);
  if (!cache.service || cache.installs != installs) {
    // Read after the count: a service installed meanwhile advances the count
    // again, and the next call refreshes once more.
    cache.service = CurrentService();
    cache.installs = installs;
  }
  return *cache.service;
}

void InstallService(std::shared_ptr<Service> service) {
  std::shared_ptr<Service> previous;  // released outside the lock
  Registry& registry = TheRegistry();
  std::lock_guard guard(registry.lock);
  previous = std::move(registry.current);
  registry.current = std::move(service);
  registry.installs.fetch_add(1, std::memory_order_release);
}

}  // namespace Orvel::Internal::VeskClient
