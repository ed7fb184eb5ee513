// ApiVersionInfo: the sensor service's version number and text, filled by
// one version query (KinetHelper::QueryApiVersion) and dropped after it.
//
// The class is public but has no public members and no activation factory:
// only the component creates it. Used by one thread at a time.
#pragma once

#include <cstdint>

#include "module/ModuleObject.h"
#include "platform/Object.h"
#include "platform/String.h"

namespace Orvel::Kinet {

inline constexpr char16_t kApiVersionInfoClass[] = u"Orvel.Kinet.ApiVersionInfo";

class IApiVersionInfoPublicNonVirtuals : public virtual platform::IInspectable {};

class ApiVersionInfo final : public IApiVersionInfoPublicNonVirtuals, public ModuleObject {
 public:
  ApiVersionInfo() = default;

  platform::String GetRuntimeClassName() const override { return kApiVersionInfoClass; }

  // Replaces the stored text; the text it already holds changes nothing.
  void SetVersionText(const platform::String& text);

  uint32_t m_version = 0;
  platform::String m_versionText;
};

}  // namespace Orvel::Kinet
