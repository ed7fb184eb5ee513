/*
 * Checks activation of runtime classes by dotted name. GetActivationFactory looks at built-in
 * registrations first, then at a module named by a prefix of the class name, trying shorter
 * prefixes when a longer one knows nothing; the factory's ActivateInstance makes the objects.
 * CanUnloadModule shows whether the test module is held: kFalse while a factory or object from it
 * lives, kOk before it loads and after they are gone. Failures come back as HResultError with
 * their codes. Lookups share process-wide state, so each test releases what it took and undoes any
 * built-in registration it makes.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "TestModule.h"
#include "platform/Activation.h"

namespace platform {
namespace {

// The module that serves the Orvel.PlatformTest classes; CanUnloadModule takes its name to report
// whether the module is still in use.
constexpr std::string_view kTestModule = "Orvel.PlatformTest";

// Returns the code of the HResultError that GetActivationFactory throws for name, or kOk when it
// returns; other exception types pass through.
HResult ActivationError(const String& name) {
  try {
    GetActivationFactory(name);
  } catch (const HResultError& error) {
    return error.Code();
  }
  return hresult::kOk;
}

TEST(ActivationTest, AModuleClassIsActivatedByNameAndCountsItsObjects) {
  EXPECT_EQ(CanUnloadModule(kTestModule), hresult::kOk);  // not loaded yet

  Ref<IActivationFactory> factory = GetActivationFactory(platformtest::kWidgetClass);
  EXPECT_EQ(factory->GetRuntimeClassName(), String(platformtest::kWidgetClass));
  // Holding the factory alone keeps the module in use.
  EXPECT_EQ(CanUnloadModule(kTestModule), hresult::kFalse);

  Ref<platformtest::IWidget> widget = As<platformtest::IWidget>(factory->ActivateInstance());
  // The factory goes here, but the widget it made still keeps the module in use.
  factory.reset();
  EXPECT_EQ(widget->Value(), 42);
  EXPECT_EQ(CanUnloadModule(kTestModule), hresult::kFalse);

  // After Close, calls on the object fail with kObjectClosed, though the object itself is still
  // alive.
  widget->Close();
  try {
    widget->Value();
    FAIL() << "a closed object answered";
  } catch (const HResultError& error) {
    EXPECT_EQ(error.Code(), hresult::kObjectClosed);
  }
  widget.reset();
  // Once neither the factory nor the object is alive, the module reports kOk again.
  EXPECT_EQ(CanUnloadModule(kTestModule), hresult::kOk);
}

TEST(ActivationTest, ShorterPrefixesAreTriedWhenALongerOneKnowsNothing) {
  // No module "Orvel.PlatformTest.Sub" exists; module "Orvel.PlatformTest"
  // serves the class.
  // The second lookup goes to the module that answered the first.
  for (int lookup = 0; lookup < 2; ++lookup) {
    Ref<IActivationFactory> factory = GetActivationFactory(platformtest::kNestedWidgetClass);
    auto widget = As<platformtest::IWidget>(factory->ActivateInstance());
    // The object reports the nested class name it was activated under.
    EXPECT_EQ(widget->GetRuntimeClassName(), String(platformtest::kNestedWidgetClass));
  }
}

TEST(ActivationTest, ActivationFailuresCarryTheirCodes) {
  struct Case {
    const char16_t* name;
    HResult expected;
  } const cases[] = {
      {u"Orvel.PlatformTest.Unknown", hresult::kClassNotRegistered},  // the module knows no such class
      {u"Orvel.Absent.Thing", hresult::kClassNotRegistered},          // no module at all
      {u"NoNamespace", hresult::kClassNotRegistered},
      {u"", hresult::kClassNotRegistered},
      {u"../Orvel.PlatformTest.Widget", hresult::kClassNotRegistered},  // never a path
      {u"Orvel..PlatformTest.Widget", hresult::kClassNotRegistered},
      {u"Orvel.PlatformTest.Failing", hresult::kOutOfMemory},  // a module's own failure propagates
  };
  for (const auto& c : cases) {
    // ToUtf8 puts the failing name in the message.
    EXPECT_EQ(ActivationError(c.name), c.expected) << String(c.name).ToUtf8();
  }
  // A class with no constructor still gives a factory; only ActivateInstance fails, with
  // kNotImplemented.
  Ref<IActivationFactory> statics = GetActivationFactory(platformtest::kStaticsClass);
  try {
    statics->ActivateInstance();
    FAIL() << "a non-constructible class was constructed";
  } catch (const HResultError& error) {
    EXPECT_EQ(error.Code(), hresult::kNotImplemented);
  }
}

TEST(ActivationTest, ConcurrentFirstActivationsAllSucceed) {
  constexpr int kThreads = 16;
  // The latch releases all 16 threads together, so their GetActivationFactory calls race on the
  // module's first load.
  std::latch go(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      go.arrive_and_wait();
      auto widget = As<platformtest::IWidget>(GetActivationFactory(platformtest::kWidgetClass)->ActivateInstance());
      EXPECT_EQ(widget->Value(), 42);
    });
  }
  for (auto& thread : threads) thread.join();
  // Each widget and factory died inside its thread's lambda, so the module is free again.
  EXPECT_EQ(CanUnloadModule(kTestModule), hresult::kOk);
}

// Reports the same class name as the module's widget, so only its dynamic type tells the two
// apart.
class FakeFactory final : public NonConstructibleFactory {
 public:
  String GetRuntimeClassName() const override { return u"Orvel.PlatformTest.Widget"; }
};

TEST(ActivationTest, BuiltInClassesComeBeforeModules) {
  // Also when the module answered for the name before.
  EXPECT_EQ(std::dynamic_pointer_cast<FakeFactory>(GetActivationFactory(platformtest::kWidgetClass)), nullptr);
  // The registered callable makes a new FakeFactory on each lookup.
  RegisterBuiltInClass(platformtest::kWidgetClass, [] { return std::make_shared<FakeFactory>(); });
  EXPECT_NE(std::dynamic_pointer_cast<FakeFactory>(GetActivationFactory(platformtest::kWidgetClass)), nullptr);
  // After unregistering, the same name resolves to the module again.
  UnregisterBuiltInClass(platformtest::kWidgetClass);
  EXPECT_EQ(std::dynamic_pointer_cast<FakeFactory>(GetActivationFactory(platformtest::kWidgetClass)), nullptr);
  UnregisterBuiltInClass(platformtest::kWidgetClass);  // unknown names are ignored
}

}  // namespace
}  // namespace platform
