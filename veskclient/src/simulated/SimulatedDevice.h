// The simulated device as the library sees it (see
// veskclient/testing/SimulatedDevice.h for what it simulates).
#pragma once

#include <memory>

#include "service/Service.h"
#include "veskclient/testing/SimulatedDevice.h"

namespace Orvel::Internal::VeskClient {

std::shared_ptr<Service> MakeSimulatedDevice(Vesk::Testing::SimulatedDeviceOptions options);

}  // namespace Orvel::Internal::VeskClient
