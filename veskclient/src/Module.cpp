// The module's entry points and the activation factories of its two classes.
#include <cstring>
#include <string_view>

#include "client/ModuleObjects.h"
#include "client/VeskMessage.h"
#include "orvel/internal/veskclient/VeskClient.h"
#include "platform/Activation.h"
#include "service/Service.h"

namespace Orvel::Internal::VeskClient {
namespace {

class VeskServiceClientFactory final : public platform::NonConstructibleFactory, public IVeskServiceClientStatics {
 public:
  platform::String GetRuntimeClassName() const override { return kVeskServiceClientClass; }

  bool IsLoggingEnabled() override { return CurrentServiceUnowned().IsLoggingEnabled(); }
  void Log(const platform::String& text) override { CurrentServiceUnowned().Log(text); }
  Ref<platform::IAsyncOperation<Ref<IVeskServiceClient>>> FromServiceAsync(uint8_t service, uint16_t vendorId,
                                                                           uint16_t productId) override {
    return CurrentService()->FromServiceAsync(service, vendorId, productId);
  }
};

class VeskMessageFactory final : public platform::IActivationFactory {
 public:
  platform::String GetRuntimeClassName() const override { return kVeskMessageClass; }
  Ref<platform::IInspectable> ActivateInstance() override { return std::make_shared<VeskMessage>(); }
};

// The factories hold no state and live as long as the process, as the
// library does once loaded: one of each, handed out by references that count
// nothing, so that a lookup on a hot path (a line written per step of a
// request) neither allocates nor writes memory that other threads share.
template <class Factory>
Ref<platform::IActivationFactory> TheFactory() {
  static Factory* const s_factory = new Factory;
  return Ref<platform::IActivationFactory>(Ref<void>(), s_factory);
}

// Byte-wise: the library asks this for every line its callers write.
bool SameName(std::u16string_view name, std::u16string_view known) {
  return name.size() == known.size() && std::memcmp(name.data(), known.data(), name.size() * sizeof(char16_t)) == 0;
}

}  // namespace
}  // namespace Orvel::Internal::VeskClient

extern "C" platform::HResult DllGetActivationFactory(const platform::String& runtimeClassName,
                                                     platform::Ref<platform::IActivationFactory>* factory) noexcept {
  using namespace Orvel::Internal::VeskClient;
  try {
    if (!factory) return platform::hresult::kPointer;
    *factory = nullptr;
    // Views of known length: a name of another length is told apart at once.
    static constexpr std::u16string_view kClientName = kVeskServiceClientClass;
    static constexpr std::u16string_view kMessageName = kVeskMessageClass;
    if (SameName(runtimeClassName.View(), kClientName)) {
      *factory = TheFactory<VeskServiceClientFactory>();
    } else if (SameName(runtimeClassName.View(), kMessageName)) {
      *factory = TheFactory<VeskMessageFactory>();
    } else {
      return platform::hresult::kClassNotRegistered;
    }
    return platform::hresult::kOk;
  } catch (...) {
    return platform::CurrentErrorInfo().code;
  }
}

extern "C" platform::HResult DllCanUnloadNow() noexcept {
  return Orvel::Internal::VeskClient::s_objectCounter.Count() == 0 ? platform::hresult::kOk : platform::hresult::kFalse;
}
