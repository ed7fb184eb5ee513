// The public statics of KinetHelper, on the factory of
// "Orvel.Kinet.KinetHelper". The asynchronous ones start a task on the pool
// and return at once; the others need no service, no connection and no lock.
#include <memory>

#include "capabilities/ApiSupportedCapabilities.h"
#include "capabilities/KinetHelper.h"
#include "capabilities/MotionDataSettings.h"
#include "module/ModuleObject.h"
#include "orvel/kinet/Capabilities.h"
#include "platform/SystemServices.h"

namespace Orvel::Kinet {

using platform::Ref;

namespace {

constexpr char16_t kKinetSettingsUri[] = u"kinetsettings:";
constexpr char16_t kLocationSettingsUri[] = u"ms-settings-location:";

// The launch's own result (whether the page opened) reaches the caller
// through the returned operation; creating the URI or reaching the launcher
// raises here.
Ref<platform::IAsyncOperation<bool>> LaunchUri(const char16_t* text) {
  auto uri = platform::GetActivationFactory<platform::IUriFactory>(platform::kUriClass)->CreateUri(text);
  auto launcher = platform::GetActivationFactory<platform::ILauncherStatics>(platform::kLauncherClass);
  return launcher->LaunchUriAsync(uri);
}

class KinetHelperActivationFactory final : public platform::NonConstructibleFactory,
                                           public IKinetHelperStatics,
                                           public ModuleObject {
 public:
  platform::String GetRuntimeClassName() const override { return u"Orvel.Kinet.__KinetHelperActivationFactory"; }

  Ref<IAsyncOperation<bool>> LaunchKinetSettingsAsync() override { return LaunchUri(kKinetSettingsUri); }
  Ref<IAsyncOperation<bool>> LaunchLocationSettingsAsync() override { return LaunchUri(kLocationSettingsUri); }

  // Only the low 16 bits count, so a Win32 code and its HRESULT form agree.
  KinetError GetKinetError(int32_t errorCode) override {
    switch (static_cast<uint32_t>(errorCode) & 0xFFFF) {
      case 1168:
        return KinetError::NotFound;
      case 775:
      case 15841:
        return KinetError::MotionDataDisabled;
      case 1167:
        return KinetError::LocationDisabled;
      case 87:
        return KinetError::InvalidParameter;
      case 316:
        return KinetError::SensorNotAvailable;
      case 50:
        return KinetError::KinetNotSupported;
      case 1164:
        return KinetError::SensorDeactivated;
      case 687:
        return KinetError::IncompatibleApiVersion;
      default:
        return KinetError::GeneralFailure;
    }
  }

  Ref<IAsyncOperation<Ref<IApiSupportedCapabilitiesPublicNonVirtuals>>> GetSupportedCapabilitiesAsync() override {
    return platform::CreateAsyncOperation(
        []() -> Ref<IApiSupportedCapabilitiesPublicNonVirtuals> { return KinetHelper::GetApiSupportedCapabilities(); });
  }

  Ref<IAsyncOperation<uint32_t>> GetSupportLevelAsync() override {
    return platform::CreateAsyncOperation([] { return KinetHelper::ComputeSupportLevel(); });
  }

  Ref<IAsyncOperation<Ref<IMotionDataSettingsPublicNonVirtuals>>> GetMotionDataSettingsAsync() override {
    return platform::CreateAsyncOperation(
        []() -> Ref<IMotionDataSettingsPublicNonVirtuals> { return KinetHelper::ReadMotionDataSettings(); });
  }
};

}  // namespace

uint32_t KinetHelper::SupportLevelOf(const ApiSupportedCapabilities* capabilities) {
  if (capabilities == nullptr) return 1;
  uint32_t version = capabilities->m_apiVersion;
  if (capabilities->m_capability8 && capabilities->m_capability9 && capabilities->m_supportsV3Queries &&
      version >= 1030) {
    return 3;
  }
  if (version > 1000 && version < 1030 && capabilities->m_supportsV2Queries) return 2;
  return 1;
}

uint32_t KinetHelper::ComputeSupportLevel() { return SupportLevelOf(GetApiSupportedCapabilities().get()); }

Ref<platform::IActivationFactory> MakeKinetHelperFactory() { return std::make_shared<KinetHelperActivationFactory>(); }

}  // namespace Orvel::Kinet
