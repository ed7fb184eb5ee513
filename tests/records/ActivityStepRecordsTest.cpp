// ActivityMonitorReading, StepCounterReading and StepCount through their
// activation factories, as apps create them.
#include <gtest/gtest.h>

#include <cstdint>

#include "module/ModuleObject.h"
#include "orvel/kinet/Records.h"
#include "records/ActivityMonitorReading.h"
#include "records/StepCount.h"
#include "records/StepCounterReading.h"

namespace Orvel::Kinet {
namespace {

using platform::As;

// Records activated without arguments start with zero counts, zero durations, a zero timestamp and
// Activity::Unknown.
TEST(ActivityStepRecordsTest, DefaultConstructedRecordsHoldTheirDefaults) {
  // ActivateInstance yields an IInspectable, and As casts it to the record's property interface,
  // throwing if the interface is missing.
  auto activity = As<IActivityMonitorReadingPublicNonVirtuals>(MakeActivityMonitorReadingFactory()->ActivateInstance());
  EXPECT_EQ(activity->Mode(), Activity::Unknown);
  EXPECT_EQ(activity->Timestamp(), DateTime{0});

  auto reading = As<IStepCounterReadingPublicNonVirtuals>(MakeStepCounterReadingFactory()->ActivateInstance());
  EXPECT_EQ(reading->FirstStepCount(), 0u);
  EXPECT_EQ(reading->FirstStepDuration(), TimeSpan{0});
  EXPECT_EQ(reading->SecondStepCount(), 0u);
  EXPECT_EQ(reading->SecondStepDuration(), TimeSpan{0});
  EXPECT_EQ(reading->Timestamp(), DateTime{0});

  auto count = As<IStepCountPublicNonVirtuals>(MakeStepCountFactory()->ActivateInstance());
  EXPECT_EQ(count->FirstStepCount(), 0u);
  EXPECT_EQ(count->FirstStepDuration(), TimeSpan{0});
  EXPECT_EQ(count->SecondStepCount(), 0u);
  EXPECT_EQ(count->SecondStepDuration(), TimeSpan{0});
}

TEST(ActivityStepRecordsTest, CreatorsStoreArgumentsInPropertyOrder) {
  // The values 1 to 5 are all distinct, so if Create1 swapped any two arguments, a getter below
  // would show it.
  auto reading = As<IStepCounterReadingFactory>(MakeStepCounterReadingFactory())
                     ->Create1(1, TimeSpan{2}, 3, TimeSpan{4}, DateTime{5});
  EXPECT_EQ(reading->FirstStepCount(), 1u);
  EXPECT_EQ(reading->FirstStepDuration(), TimeSpan{2});
  EXPECT_EQ(reading->SecondStepCount(), 3u);
  EXPECT_EQ(reading->SecondStepDuration(), TimeSpan{4});
  EXPECT_EQ(reading->Timestamp(), DateTime{5});

  auto count = As<IStepCountFactory>(MakeStepCountFactory())->Create1(1, TimeSpan{2}, 3, TimeSpan{4});
  EXPECT_EQ(count->FirstStepCount(), 1u);
  EXPECT_EQ(count->FirstStepDuration(), TimeSpan{2});
  EXPECT_EQ(count->SecondStepCount(), 3u);
  EXPECT_EQ(count->SecondStepDuration(), TimeSpan{4});

  // An Activity value without a member and a time before 1601 are kept.
  auto activity = As<IActivityMonitorReadingFactory>(MakeActivityMonitorReadingFactory())
                      ->Create1(static_cast<Activity>(3), DateTime{-1});
  // The value is stored as given, with no check that it names a member of Activity.
  EXPECT_EQ(activity->Mode(), static_cast<Activity>(3));
  EXPECT_EQ(activity->Timestamp(), DateTime{-1});
}

TEST(ActivityStepRecordsTest, SettersStoreExtremeValuesUnchanged) {
  auto reading = As<IStepCounterReadingPublicNonVirtuals>(MakeStepCounterReadingFactory()->ActivateInstance());
  // The setters share the getters' names and take the new value as their argument.
  reading->FirstStepCount(UINT32_MAX);
  reading->SecondStepDuration(TimeSpan{-1});
  // INT64_MIN and a negative duration come back unchanged, so neither setter clamps its value.
  reading->Timestamp(DateTime{INT64_MIN});
  EXPECT_EQ(reading->FirstStepCount(), UINT32_MAX);
  EXPECT_EQ(reading->SecondStepDuration(), TimeSpan{-1});
  EXPECT_EQ(reading->Timestamp(), DateTime{INT64_MIN});

  auto activity = As<IActivityMonitorReadingPublicNonVirtuals>(MakeActivityMonitorReadingFactory()->ActivateInstance());
  activity->Mode(static_cast<Activity>(3));
  EXPECT_EQ(activity->Mode(), static_cast<Activity>(3));
}

TEST(ActivityStepRecordsTest, RecordsReportTheirRuntimeClassNames) {
  struct Case {
    platform::Ref<platform::IActivationFactory> factory;
    const char16_t* factoryName;
    const char16_t* className;
  };
  // Each factory reports its own class name, which differs from the class name of the instances it
  // activates.
  const Case cases[] = {
      {MakeActivityMonitorReadingFactory(), u"Orvel.Kinet.__ActivityMonitorReadingActivationFactory",
       u"Orvel.Kinet.ActivityMonitorReading"},
      {MakeStepCounterReadingFactory(), u"Orvel.Kinet.__StepCounterReadingActivationFactory",
       u"Orvel.Kinet.StepCounterReading"},
      {MakeStepCountFactory(), u"Orvel.Kinet.__StepCountActivationFactory", u"Orvel.Kinet.StepCount"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.factory->GetRuntimeClassName(), platform::String(c.factoryName));
    EXPECT_EQ(c.factory->ActivateInstance()->GetRuntimeClassName(), platform::String(c.className));
  }
}

TEST(ActivityStepRecordsTest, RecordsOfEqualValuesAreDistinctObjects) {
  auto factory = As<IStepCountFactory>(MakeStepCountFactory());
  auto first = factory->Create1(1, TimeSpan{2}, 3, TimeSpan{4});
  auto second = factory->Create1(1, TimeSpan{2}, 3, TimeSpan{4});
  // Refs compare by object, so two records with equal values are still two distinct objects.
  EXPECT_NE(first, second);
}

TEST(ActivityStepRecordsTest, RecordsAndFactoriesCountAsLiveModuleObjects) {
  // The check is relative to the count on entry rather than to 0, so it holds whatever else is
  // alive.
  const long before = s_moduleObjects.Count();
  {
    auto factory = MakeStepCounterReadingFactory();
    auto reading = factory->ActivateInstance();
    // This record is made directly, not through a factory, yet it is still counted, so counting
    // comes with the class and not with activation.
    auto activity = std::make_shared<ActivityMonitorReading>(Activity::Activity8, DateTime{7});
    // The factory, the reading it activated and the directly made activity add 3 to the count.
    EXPECT_EQ(s_moduleObjects.Count(), before + 3);
  }
  // Leaving the scope releases all three.
  EXPECT_EQ(s_moduleObjects.Count(), before);
}

}  // namespace
}  // namespace Orvel::Kinet
