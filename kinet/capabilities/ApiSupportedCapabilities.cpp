/*
 * Builds the capabilities record with both public flags false, and makes its activation factory,
 * which constructs nothing.
 */
#include "capabilities/ApiSupportedCapabilities.h"

#include <memory>

namespace Orvel::Kinet {

ApiSupportedCapabilities::ApiSupportedCapabilities() {
  Capability3Supported(false);
  CapabilitiesReported(false);
}

platform::Ref<platform::IActivationFactory> MakeApiSupportedCapabilitiesFactory() {
  return std::make_shared<ApiSupportedCapabilitiesActivationFactory>();
}

}  // namespace Orvel::Kinet
