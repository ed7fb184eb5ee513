// A module for the activation tests: exports the two entry points and counts
// its live objects (factories included).
#include "TestModule.h"

#include <atomic>

#include "platform/Activation.h"

namespace platformtest {
namespace {

// Every live Widget and factory of this module is counted here, and DllCanUnloadNow answers kOk
// only while it reads 0.
platform::ObjectCounter s_objects;

// Keeps the class name it was activated under, so a widget activated by the nested name reports
// that name.
class Widget final : public IWidget, public platform::CountedObject<s_objects> {
 public:
  explicit Widget(platform::String className) : m_className(std::move(className)) {}
  platform::String GetRuntimeClassName() const override { return m_className; }
  int32_t Value() const override {
    // Once Close has run, Value throws kObjectClosed instead of returning 42. The flag is atomic,
    // so Close and Value may run on different threads.
    if (m_closed.load()) platform::Throw(platform::hresult::kObjectClosed);
    return 42;
  }
  void Close() override { m_closed.store(true); }

 private:
  platform::String m_className;
  std::atomic<bool> m_closed{false};
};

class WidgetFactory final : public platform::IActivationFactory, public platform::CountedObject<s_objects> {
 public:
  explicit WidgetFactory(platform::String className) : m_className(std::move(className)) {}
  platform::String GetRuntimeClassName() const override { return m_className; }
  // Each activation makes a new Widget that carries this factory's class name.
  platform::Ref<platform::IInspectable> ActivateInstance() override { return std::make_shared<Widget>(m_className); }

 private:
  platform::String m_className;
};

// Serves kStaticsClass and adds only its class name to NonConstructibleFactory.
class StaticsFactory final : public platform::NonConstructibleFactory, public platform::CountedObject<s_objects> {
 public:
  platform::String GetRuntimeClassName() const override { return kStaticsClass; }
};

}  // namespace
}  // namespace platformtest

// Sets *factory for a known class name and returns kOk, or returns kClassNotRegistered for an
// unknown name. It is noexcept, so every exception is caught and turned into its code.
extern "C" platform::HResult DllGetActivationFactory(const platform::String& runtimeClassName,
                                                     platform::Ref<platform::IActivationFactory>* factory) noexcept {
  using namespace platformtest;
  try {
    if (factory == nullptr) return platform::hresult::kPointer;
    // Cleared first, so any failure after this point leaves the caller with an empty factory.
    factory->reset();
    if (runtimeClassName == kWidgetClass || runtimeClassName == kNestedWidgetClass) {
      *factory = std::make_shared<WidgetFactory>(runtimeClassName);
    } else if (runtimeClassName == kStaticsClass) {
      *factory = std::make_shared<StaticsFactory>();
    } else if (runtimeClassName == kFailingClass) {
      // Thrown inside the module so that the catch below turns it into the returned code.
      platform::Throw(platform::hresult::kOutOfMemory);
    } else {
      return platform::hresult::kClassNotRegistered;
    }
    return platform::hresult::kOk;
  } catch (...) {
    // Returns the code that CurrentErrorInfo gives for the exception being handled.
    return platform::CurrentErrorInfo().code;
  }
}

// Returns kFalse while any widget or factory is alive, so the module must stay loaded until all of
// them are released.
extern "C" platform::HResult DllCanUnloadNow() noexcept {
  return platformtest::s_objects.Count() == 0 ? platform::hresult::kOk : platform::hresult::kFalse;
}
