// Public capability, settings and helper classes of Orvel.Kinet.
#pragma once

#include <cstdint>

#include "orvel/kinet/Enums.h"
#include "platform/Async.h"
#include "platform/Object.h"
#include "platform/String.h"

namespace Orvel::Kinet {

using platform::IAsyncOperation;
using platform::Ref;

// Runtime class names; the helper and trigger names select the activation factories that carry
// IKinetHelperStatics and IKinetTriggerStatics.
inline constexpr char16_t kKinetHelperClass[] = u"Orvel.Kinet.KinetHelper";
inline constexpr char16_t kKinetTriggerClass[] = u"Orvel.Kinet.KinetTrigger";
inline constexpr char16_t kMotionDataSettingsClass[] = u"Orvel.Kinet.MotionDataSettings";
// No statics interface is declared for this class or for MotionDataSettings; the objects
// GetSupportedCapabilitiesAsync and GetMotionDataSettingsAsync yield have their public non-virtual
// interfaces.
inline constexpr char16_t kApiSupportedCapabilitiesClass[] = u"Orvel.Kinet.ApiSupportedCapabilities";

class IApiSupportedCapabilitiesPublicNonVirtuals : public virtual platform::IInspectable {
 public:
  // Each property is a pair of overloads under one name: the const one reads it, the one taking a
  // value writes it.
  virtual bool Capability3Supported() const = 0;
  virtual void Capability3Supported(bool value) = 0;
  virtual bool CapabilitiesReported() const = 0;
  virtual void CapabilitiesReported(bool value) = 0;
};

class IMotionDataSettingsPublicNonVirtuals : public virtual platform::IInspectable {
 public:
  // The same getter and setter pairing as above, two bool properties and one int32_t property.
  virtual bool Setting0Enabled() const = 0;
  virtual void Setting0Enabled(bool value) = 0;
  virtual bool Setting1Enabled() const = 0;
  virtual void Setting1Enabled(bool value) = 0;
  virtual int32_t Setting2Value() const = 0;
  virtual void Setting2Value(int32_t value) = 0;
};

// Statics of KinetHelper, on its activation factory.
class IKinetHelperStatics : public virtual platform::IInspectable {
 public:
  virtual Ref<IAsyncOperation<bool>> LaunchKinetSettingsAsync() = 0;
  virtual Ref<IAsyncOperation<bool>> LaunchLocationSettingsAsync() = 0;
  // Synchronous, unlike the other statics: takes a raw int32_t code and returns a KinetError value
  // directly.
  virtual KinetError GetKinetError(int32_t errorCode) = 0;
  // The operation's result is a counted reference to the capabilities object rather than a copy of
  // its values.
  virtual Ref<IAsyncOperation<Ref<IApiSupportedCapabilitiesPublicNonVirtuals>>> GetSupportedCapabilitiesAsync() = 0;
  virtual Ref<IAsyncOperation<uint32_t>> GetSupportLevelAsync() = 0;
  virtual Ref<IAsyncOperation<Ref<IMotionDataSettingsPublicNonVirtuals>>> GetMotionDataSettingsAsync() = 0;
};

// Statics of KinetTrigger, on its activation factory.
class IKinetTriggerStatics : public virtual platform::IInspectable {
 public:
  // Each of the three members takes no argument and returns a string.
  virtual platform::String PedometerUpdate() = 0;
  virtual platform::String MotionDataCleared() = 0;
  virtual platform::String KinetApiStateChanged() = 0;
};

}  // namespace Orvel::Kinet
