// The module as the platform sees it: the runtime classes that its
// DllGetActivationFactory hands out, which of them apps may construct, and
// when its DllCanUnloadNow lets it go.
#include <dlfcn.h>

#include <iterator>
#include <string>

#include "E2eSupport.h"

namespace KinetE2e {
namespace {

const char16_t* const kConstructible[] = {
    kinet::kMotionDataSettingsClass,
    kinet::kActivityMonitorReadingClass,
    kinet::kStepCounterReadingClass,
    kinet::kStepCountClass,
    kinet::kPlaceClass,
    kinet::kTrackPointClass,
};
const char16_t* const kNotConstructible[] = {
    kinet::kActivityMonitorClass,          kinet::kStepCounterClass, kinet::kPlaceMonitorClass,
    kinet::kTrackPointMonitorClass,        kinet::kKinetHelperClass, kinet::kKinetTriggerClass,
    kinet::kApiSupportedCapabilitiesClass,
};

std::string Utf8(const char16_t* text) { return platform::String(text).ToUtf8(); }

// The thirteen activatable runtime classes.
static_assert(std::size(kConstructible) + std::size(kNotConstructible) == 13);

TEST(ClassTableE2e, EveryRuntimeClassHasAFactory) {
  for (const char16_t* name : kConstructible) {
    EXPECT_NE(platform::GetActivationFactory(name), nullptr) << Utf8(name);
  }
  for (const char16_t* name : kNotConstructible) {
    EXPECT_NE(platform::GetActivationFactory(name), nullptr) << Utf8(name);
  }
}

TEST(ClassTableE2e, PublicClassesWithoutFactoryAndUnknownNamesAreNotRegistered) {
  for (const char16_t* name : {u"Orvel.Kinet.ApiVersionInfo", u"Orvel.Kinet.HidController", u"Orvel.Kinet.NoSuchClass",
                               u"Orvel.Kinet.activitymonitor"}) {
    try {
      platform::GetActivationFactory(name);
      ADD_FAILURE() << Utf8(name) << " was found";
    } catch (const platform::HResultError& error) {
      EXPECT_EQ(error.Code(), platform::hresult::kClassNotRegistered) << Utf8(name);
    }
  }
}

TEST(ClassTableE2e, MonitorsAndStaticClassesCannotBeConstructed) {
  for (const char16_t* name : kNotConstructible) {
    auto factory = platform::GetActivationFactory(name);
    try {
      factory->ActivateInstance();
      ADD_FAILURE() << Utf8(name) << " was constructed";
    } catch (const platform::HResultError& error) {
      EXPECT_EQ(error.Code(), platform::hresult::kNotImplemented) << Utf8(name);
    }
  }
}

TEST(ClassTableE2e, RecordsAreConstructedWithTheirDefaults) {
  for (const char16_t* name : kConstructible) {
    auto object = platform::GetActivationFactory(name)->ActivateInstance();
    ASSERT_NE(object, nullptr) << Utf8(name);
    EXPECT_EQ(object->GetRuntimeClassName(), platform::String(name));
  }
  auto reading = platform::As<kinet::IActivityMonitorReadingPublicNonVirtuals>(
      platform::GetActivationFactory(kinet::kActivityMonitorReadingClass)->ActivateInstance());
  EXPECT_EQ(reading->Mode(), kinet::Activity::Unknown);
  auto place = platform::As<kinet::IPlacePublicNonVirtuals>(
      platform::GetActivationFactory(kinet::kPlaceClass)->ActivateInstance());
  EXPECT_EQ(place->Kind(), kinet::PlaceKind::Kind4);
  auto settings = platform::As<kinet::IMotionDataSettingsPublicNonVirtuals>(
      platform::GetActivationFactory(kinet::kMotionDataSettingsClass)->ActivateInstance());
  EXPECT_FALSE(settings->Setting0Enabled());
  EXPECT_EQ(settings->Setting2Value(), 0);
}

TEST(ClassTableE2e, RecordFactoriesTakeTheirArgumentsInOrder) {
  auto point = GetStatics<kinet::ITrackPointFactory>(kinet::kTrackPointClass)
                   ->Create3(7, {1.5, 2.5, 3.5}, 4.5, TimeSpan{8}, DateTime{9}, kinet::Activity::Activity4, 6.5);
  EXPECT_EQ(point->Number(), 7u);
  EXPECT_EQ(point->Position(), (kinet::Coordinates{1.5, 2.5, 3.5}));
  EXPECT_EQ(point->Value(), 4.5);
  EXPECT_EQ(point->Duration(), TimeSpan{8});
  EXPECT_EQ(point->Timestamp(), DateTime{9});
  EXPECT_EQ(point->Mode(), kinet::Activity::Activity4);
  EXPECT_EQ(point->SecondValue(), 6.5);

  auto count = GetStatics<kinet::IStepCountFactory>(kinet::kStepCountClass)->Create1(1, TimeSpan{2}, 3, TimeSpan{4});
  EXPECT_EQ(count->FirstStepCount(), 1u);
  EXPECT_EQ(count->FirstStepDuration(), TimeSpan{2});
  EXPECT_EQ(count->SecondStepCount(), 3u);
  EXPECT_EQ(count->SecondStepDuration(), TimeSpan{4});
}

class MonitorSurfaceE2e : public E2eTest {};

// The monitor of runtimeClassName, handed out by its statics as Own, answers
// for its default interface Default.
template <class Own, class Default>
void ExpectDefaultInterface(const char16_t* runtimeClassName) {
  auto monitor = GetDefault<Own>(runtimeClassName);
  auto asDefault = platform::TryAs<Default>(monitor);
  ASSERT_TRUE(asDefault) << platform::String(runtimeClassName).ToUtf8();
  EXPECT_EQ(asDefault->GetRuntimeClassName(), platform::String(runtimeClassName));
}

// A monitor answers for its default interface, as a record does, across the
// module's boundary.
TEST_F(MonitorSurfaceE2e, MonitorsAnswerForTheirDefaultInterfaces) {
  ServeVersion(1010);
  ExpectDefaultInterface<kinet::IActivityMonitor, kinet::IActivityMonitorProtectedVirtuals>(
      kinet::kActivityMonitorClass);
  ExpectDefaultInterface<kinet::IStepCounter, kinet::IStepCounterPublicNonVirtuals>(kinet::kStepCounterClass);
  ExpectDefaultInterface<kinet::IPlaceMonitor, kinet::IPlaceMonitorPublicNonVirtuals>(kinet::kPlaceMonitorClass);
  ExpectDefaultInterface<kinet::ITrackPointMonitor, kinet::ITrackPointMonitorPublicNonVirtuals>(
      kinet::kTrackPointMonitorClass);
}

// The directory that the platform loads modules from: its own.
std::string PlatformDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&platform::GetSystemTimeAsFileTime), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  const std::string path = info.dli_fname;
  return path.substr(0, path.rfind('/') + 1);
}

// Asking the platform for any factory already creates an object of the
// module (factories are counted like every other object), so the state
// "loaded, nothing created yet" is reached by loading the module file
// directly. dlopen of the file that the platform loads later gives the one
// same library, so both ask the same DllCanUnloadNow.
TEST(ModuleUnloadE2e, UnloadableBeforeFirstUseAndNeverAfter) {
  const std::string file = PlatformDirectory() + "libOrvel.Kinet.so";
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto canUnloadNow = reinterpret_cast<platform::DllCanUnloadNowFn>(dlsym(module, "DllCanUnloadNow"));
  ASSERT_NE(canUnloadNow, nullptr);
  EXPECT_EQ(canUnloadNow(), platform::hresult::kOk);

  // Objects of the module keep it loaded while they live, factories included.
  auto factory = platform::GetActivationFactory(kinet::kPlaceClass);
  EXPECT_EQ(platform::CanUnloadModule("Orvel.Kinet"), platform::hresult::kFalse);
  auto place = factory->ActivateInstance();
  factory.reset();
  EXPECT_EQ(platform::CanUnloadModule("Orvel.Kinet"), platform::hresult::kFalse);
  place.reset();
  EXPECT_EQ(platform::CanUnloadModule("Orvel.Kinet"), platform::hresult::kOk);

  // The first use of the service leaves process-wide objects until unload.
  auto service = Vesk::Testing::UseScriptedService();
  service->SetReply(kVersionMessage, Reply(VersionReply(1010, "e2e")));
  service->SetReply(kSensorStatusMessage, Status(platform::hresult::kOk));
  GetDefault<kinet::IStepCounter>(kinet::kStepCounterClass).reset();
  EXPECT_EQ(platform::CanUnloadModule("Orvel.Kinet"), platform::hresult::kFalse);
  EXPECT_EQ(canUnloadNow(), platform::hresult::kFalse);
  dlclose(module);
}

}  // namespace
}  // namespace KinetE2e
