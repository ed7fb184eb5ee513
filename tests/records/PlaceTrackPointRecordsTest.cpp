// Place and TrackPoint through their activation factories: defaults, the
// argument orders of every creator, and the copy creator.
#include <gtest/gtest.h>

#include <cstdint>

#include "orvel/kinet/Records.h"
#include "platform/Error.h"
#include "records/Place.h"
#include "records/TrackPoint.h"

namespace Orvel::Kinet {
namespace {

using platform::As;

// kZero is the expected default position. kPosition gives each coordinate a different nonzero
// value, so a creator that swapped or dropped a coordinate would fail the comparison.
const Coordinates kZero{0.0, 0.0, 0.0};
const Coordinates kPosition{1.5, 2.5, 3.5};

// The default kind is PlaceKind::Kind4, while every other property of a factory-made place starts
// at zero.
TEST(PlaceRecordTest, DefaultPlaceIsKind4AndZeroElsewhere) {
  auto factory = MakePlaceFactory();
  EXPECT_EQ(factory->GetRuntimeClassName(), platform::String(u"Orvel.Kinet.__PlaceActivationFactory"));
  auto instance = factory->ActivateInstance();
  EXPECT_EQ(instance->GetRuntimeClassName(), platform::String(u"Orvel.Kinet.Place"));
  auto place = As<IPlacePublicNonVirtuals>(instance);
  EXPECT_EQ(place->Id(), 0u);
  EXPECT_EQ(place->Kind(), PlaceKind::Kind4);
  EXPECT_EQ(place->Position(), kZero);
  EXPECT_EQ(place->Value(), 0.0);
  EXPECT_EQ(place->Timestamp(), DateTime{0});
  EXPECT_EQ(place->FirstDuration(), TimeSpan{0});
  EXPECT_EQ(place->SecondDuration(), TimeSpan{0});
  EXPECT_EQ(place->Number(), 0u);
}

TEST(PlaceRecordTest, CreatorsTakeArgumentsInPropertyOrder) {
  // Create1 and Create2 are members of IPlaceFactory, so the factory is cast to it first.
  auto factory = As<IPlaceFactory>(MakePlaceFactory());

  // Create1 sets the first four properties in order (id, kind, position, value), and the last four
  // keep their zero defaults.
  auto four = factory->Create1(7, PlaceKind::Work, kPosition, 4.5);
  EXPECT_EQ(four->Id(), 7u);
  EXPECT_EQ(four->Kind(), PlaceKind::Work);
  EXPECT_EQ(four->Position(), kPosition);
  EXPECT_EQ(four->Value(), 4.5);
  EXPECT_EQ(four->Timestamp(), DateTime{0});
  EXPECT_EQ(four->FirstDuration(), TimeSpan{0});
  EXPECT_EQ(four->SecondDuration(), TimeSpan{0});
  EXPECT_EQ(four->Number(), 0u);

  // Every argument of Create2 is different (7, 4.5, 8, 9, 10, 11), so a swap between neighbours,
  // such as the two durations, would show in the checks below.
  auto eight = factory->Create2(7, PlaceKind::Home, kPosition, 4.5, DateTime{8}, TimeSpan{9}, TimeSpan{10}, 11);
  EXPECT_EQ(eight->Id(), 7u);
  EXPECT_EQ(eight->Kind(), PlaceKind::Home);
  EXPECT_EQ(eight->Position(), kPosition);
  EXPECT_EQ(eight->Value(), 4.5);
  EXPECT_EQ(eight->Timestamp(), DateTime{8});
  EXPECT_EQ(eight->FirstDuration(), TimeSpan{9});
  EXPECT_EQ(eight->SecondDuration(), TimeSpan{10});
  EXPECT_EQ(eight->Number(), 11u);
}

TEST(PlaceRecordTest, PositionIsPassedByValue) {
  auto place = As<IPlaceFactory>(MakePlaceFactory())->Create1(1, PlaceKind::Kind0, kPosition, 0.0);
  // Position returns a copy: editing the local coordinates leaves the place at kPosition until the
  // edited value is passed back to the setter.
  Coordinates position = place->Position();
  position.Coordinate2 = 99.0;
  EXPECT_EQ(place->Position(), kPosition);
  place->Position(position);
  EXPECT_EQ(place->Position().Coordinate2, 99.0);

  // The Kind setter keeps whatever value it is given, here 9 cast to PlaceKind, and the getter
  // returns it unchanged.
  place->Kind(static_cast<PlaceKind>(9));
  EXPECT_EQ(place->Kind(), static_cast<PlaceKind>(9));
}

TEST(TrackPointRecordTest, DefaultPointIsZero) {
  auto factory = MakeTrackPointFactory();
  EXPECT_EQ(factory->GetRuntimeClassName(), platform::String(u"Orvel.Kinet.__TrackPointActivationFactory"));
  auto instance = factory->ActivateInstance();
  EXPECT_EQ(instance->GetRuntimeClassName(), platform::String(u"Orvel.Kinet.TrackPoint"));
  auto point = As<ITrackPointPublicNonVirtuals>(instance);
  EXPECT_EQ(point->Number(), 0u);
  EXPECT_EQ(point->Position(), kZero);
  EXPECT_EQ(point->Timestamp(), DateTime{0});
  EXPECT_EQ(point->Duration(), TimeSpan{0});
  EXPECT_EQ(point->Value(), 0.0);
  EXPECT_EQ(point->Mode(), Activity::None);
  EXPECT_EQ(point->SecondValue(), 0.0);
}

// The value creators take value, duration, timestamp: the reverse of the
// property order of those three.
TEST(TrackPointRecordTest, ValueCreatorsTakeValueDurationTimestamp) {
  auto factory = As<ITrackPointFactory>(MakeTrackPointFactory());
  // Only the number, mode and second value differ between the three creators. Position, value,
  // duration and timestamp are the same in every case.
  struct Expected {
    uint32_t number;
    Activity mode;
    double secondValue;
  };
  // Create1 leaves Number at 0, Create2 adds the number 7, and Create3 also sets the mode and
  // second value. All three take value 4.5, duration 8 and timestamp 9.
  const struct {
    platform::Ref<ITrackPointPublicNonVirtuals> point;
    Expected expected;
  } cases[] = {
      {factory->Create1(kPosition, 4.5, TimeSpan{8}, DateTime{9}), {0, Activity::None, 0.0}},
      {factory->Create2(7, kPosition, 4.5, TimeSpan{8}, DateTime{9}), {7, Activity::None, 0.0}},
      {factory->Create3(7, kPosition, 4.5, TimeSpan{8}, DateTime{9}, Activity::Activity4, 6.5),
       {7, Activity::Activity4, 6.5}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.point->Number(), c.expected.number);
    EXPECT_EQ(c.point->Position(), kPosition);
    EXPECT_EQ(c.point->Value(), 4.5);
    EXPECT_EQ(c.point->Duration(), TimeSpan{8});
    EXPECT_EQ(c.point->Timestamp(), DateTime{9});
    EXPECT_EQ(c.point->Mode(), c.expected.mode);
    EXPECT_EQ(c.point->SecondValue(), c.expected.secondValue);
  }
}

TEST(TrackPointRecordTest, CopyTakesFiveValuesAndStaysIndependent) {
  auto factory = As<ITrackPointFactory>(MakeTrackPointFactory());
  auto source = factory->Create3(7, kPosition, 4.5, TimeSpan{8}, DateTime{9}, Activity::Activity32, 1.0);

  auto copy = factory->Create4(source);
  // Create4 must return a new object, not the source itself, and the reference comparison checks
  // that identity.
  ASSERT_NE(copy, source);
  EXPECT_EQ(copy->Number(), 7u);
  EXPECT_EQ(copy->Position(), kPosition);
  EXPECT_EQ(copy->Value(), 4.5);
  EXPECT_EQ(copy->Duration(), TimeSpan{8});
  EXPECT_EQ(copy->Timestamp(), DateTime{9});
  // Only five values are copied: the source's Activity32 and 1.0 become Activity::None and 0.0 in
  // the copy.
  EXPECT_EQ(copy->Mode(), Activity::None);
  EXPECT_EQ(copy->SecondValue(), 0.0);

  // Changing the source after the copy leaves the copy at 7, kPosition and 4.5, so the two objects
  // share no state.
  source->Number(70);
  source->Position(kZero);
  source->Value(0.5);
  EXPECT_EQ(copy->Number(), 7u);
  EXPECT_EQ(copy->Position(), kPosition);
  EXPECT_EQ(copy->Value(), 4.5);
}

TEST(TrackPointRecordTest, CopyOfNoPointFailsWithInvalidArgument) {
  auto factory = As<ITrackPointFactory>(MakeTrackPointFactory());
  try {
    // A null source must throw HResultError with kInvalidArgument and an empty message. If the
    // call returns instead, the test reaches FAIL.
    factory->Create4(nullptr);
    FAIL() << "Create4(null) returned";
  } catch (const platform::HResultError& error) {
    EXPECT_EQ(error.Code(), platform::hresult::kInvalidArgument);
    EXPECT_TRUE(error.Message().Empty());
  }
}

}  // namespace
}  // namespace Orvel::Kinet
