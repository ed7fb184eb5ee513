// ApiSupportedCapabilities: what the sensor service reports about itself.
//
// KinetHelper builds one per successful capability fetch and caches it for
// the life of the process; every caller receives that same object. The two
// public flags are for apps only; the internal fields, written by
// KinetHelper when it fills the record and read directly by the monitors,
// have no accessor in any interface. No lock: the record is filled before it
// is published and only read inside the component afterwards.
#pragma once

#include <cstdint>

#include "module/ModuleObject.h"
#include "orvel/kinet/Capabilities.h"
#include "platform/Activation.h"

namespace Orvel::Kinet {

class ApiSupportedCapabilities final : public IApiSupportedCapabilitiesPublicNonVirtuals, public ModuleObject {
 public:
  ApiSupportedCapabilities();

  platform::String GetRuntimeClassName() const override { return kApiSupportedCapabilitiesClass; }

  bool Capability3Supported() const override { return m_capability3Supported; }
  void Capability3Supported(bool value) override { m_capability3Supported = value; }
  bool CapabilitiesReported() const override { return m_capabilitiesReported; }
  void CapabilitiesReported(bool value) override { m_capabilitiesReported = value; }

 private:
  bool m_capability3Supported = false;
  bool m_capabilitiesReported = false;

 public:
  // Internal fields, each set from one capability id of message 5 (the
  // version from message 3); nothing derives one from another.
  bool m_capability1 = false;              // id 1
  uint32_t m_minimumStepRangeMinutes = 5;  // id 7: shortest step-count range
  bool m_capability6 = false;              // id 6
  bool m_supportsV2Queries = false;        // id 5
  bool m_capability8 = false;              // id 8
  bool m_capability9 = false;              // id 9
  bool m_supportsV3Queries = false;        // id 10
  uint32_t m_apiVersion = 1000;            // the service's version number
};

// Apps cannot construct the class: ActivateInstance fails with E_NOTIMPL.
class ApiSupportedCapabilitiesActivationFactory final : public platform::NonConstructibleFactory, public ModuleObject {
 public:
  platform::String GetRuntimeClassName() const override {
    return u"Orvel.Kinet.__ApiSupportedCapabilitiesActivationFactory";
  }
};

// The factory of "Orvel.Kinet.ApiSupportedCapabilities" for the class table.
platform::Ref<platform::IActivationFactory> MakeApiSupportedCapabilitiesFactory();

}  // namespace Orvel::Kinet
