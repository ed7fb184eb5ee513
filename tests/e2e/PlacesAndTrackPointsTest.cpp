// The place and track-point monitors, reached by runtime class name, read
// what the scripted service wrote in the wire formats; and each monitor's
// support query asks for its own sensor type.
#include <cstdint>

#include "E2eSupport.h"

namespace KinetE2e {
namespace {

using platform::Await;

// First place form, 64 bytes: id, kind, three coordinates, value, then 24
// bytes that are not read.
Bytes PlaceV1(uint32_t id, int32_t kind, kinet::Coordinates position, double value) {
  Bytes record;
  record.Put<uint32_t>(0, id).Put<int32_t>(4, kind).Put<double>(8, position.Coordinate1);
  record.Put<double>(16, position.Coordinate2).Put<double>(24, position.Coordinate3).Put<double>(32, value);
  for (size_t offset = 40; offset < 64; offset += 8) record.Put<uint64_t>(offset, ~uint64_t{0});
  return record;
}

// Third place form, 74 bytes, packed: the first 40 bytes of the first form,
// 8 bytes not read, time stamp, first duration in seconds, 16-bit number,
// second duration in seconds.
Bytes PlaceV3(uint32_t id, int32_t kind, kinet::Coordinates position, double value, int64_t time, uint64_t firstSeconds,
              uint16_t number, uint64_t secondSeconds) {
  Bytes record = PlaceV1(id, kind, position, value);
  record.Put<int64_t>(48, time).Put<uint64_t>(56, firstSeconds).Put<uint16_t>(64, number);
  record.Put<uint64_t>(66, secondSeconds);
  return record;
}

// Third track-point form, 72 bytes: 8 bytes not read, the coordinates in the
// order 3, 1, 2, time stamp, duration in seconds, value, number, second
// value, 2 bytes not read, 16-bit activity flags.
Bytes TrackPointV3(kinet::Coordinates position, int64_t time, uint64_t seconds, double value, uint32_t number,
                   double secondValue, uint16_t flags) {
  Bytes record;
  record.Put<uint64_t>(0, ~uint64_t{0}).Put<double>(8, position.Coordinate3).Put<double>(16, position.Coordinate1);
  record.Put<double>(24, position.Coordinate2).Put<int64_t>(32, time).Put<uint64_t>(40, seconds);
  record.Put<double>(48, value).Put<uint32_t>(56, number).Put<double>(60, secondValue);
  record.Put<uint16_t>(68, 0xFFFF).Put<uint16_t>(70, flags);
  return record;
}

constexpr kinet::Coordinates kHomeSpot{60.1699, 24.9384, 12.5};
constexpr kinet::Coordinates kWorkSpot{60.2055, 24.6559, 31.0};

class PlaceMonitorE2e : public E2eTest {};

// A service with the second query forms: known places come as message 3013
// in the first record form; the history always in the third.
TEST_F(PlaceMonitorE2e, KnownPlacesHomeWorkAndHistory) {
  ServeCapabilities(1025, {{5, 1}});
  auto monitor = GetDefault<kinet::IPlaceMonitor>(kinet::kPlaceMonitorClass);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(platform::As<kinet::ISensor>(monitor)->Type(), kinet::SensorType::PlaceMonitor);

  m_service->SetReply(kKnownPlacesV2Message,
                      Reply(Blocks(3844, 64,
                                   {{PlaceV1(7, 1, kHomeSpot, 80.0), PlaceV1(9, 2, kWorkSpot, 120.5),
                                     PlaceV1(11, 6, kWorkSpot, 1.0)},  // kind 6 is no known place
                                    {PlaceV1(12, 5, kHomeSpot, 35.25)}})));
  auto places = Await(monitor->GetKnownPlacesAsync());
  ASSERT_EQ(places->Size(), 3u);
  auto home = places->GetAt(0);
  EXPECT_EQ(home->Id(), 7u);
  EXPECT_EQ(home->Kind(), kinet::PlaceKind::Home);
  EXPECT_EQ(home->Position(), kHomeSpot);
  EXPECT_EQ(home->Value(), 80.0);
  EXPECT_EQ(home->Timestamp(), DateTime{0});  // the first form carries no visit
  EXPECT_EQ(home->Number(), 0u);
  EXPECT_EQ(places->GetAt(1)->Id(), 9u);
  EXPECT_EQ(places->GetAt(2)->Kind(), kinet::PlaceKind::Kind5);
  EXPECT_TRUE(SentPayloads(kKnownPlacesV1Message).empty());

  EXPECT_EQ(Await(monitor->GetHomeAsync())->Id(), 7u);
  auto work = Await(monitor->GetWorkAsync());
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work->Id(), 9u);
  EXPECT_EQ(work->Value(), 120.5);
  EXPECT_EQ(Await(monitor->GetKnownPlaceAsync(12))->Value(), 35.25);
  EXPECT_EQ(Await(monitor->GetKnownPlaceAsync(11)), nullptr);

  const int64_t arrival = kNow - 30 * kHour;
  m_service->SetReply(kPlaceHistoryMessage,
                      Reply(Blocks(3704, 74,
                                   {{PlaceV3(9, 2, kWorkSpot, 120.5, arrival, 8 * 3600, 4, 1500)},
                                    {PlaceV3(7, 1, kHomeSpot, 80.0, arrival + 9 * kHour, 60, 0xFFFF, 0)}})));
  const DateTime start{kNow - 2 * kDay};
  auto visits = Await(monitor->GetPlaceHistoryAsync(start, TimeSpan{2 * kDay}));
  ASSERT_EQ(visits->Size(), 2u);
  auto visit = visits->GetAt(0);
  EXPECT_EQ(visit->Id(), 9u);
  EXPECT_EQ(visit->Kind(), kinet::PlaceKind::Work);
  EXPECT_EQ(visit->Position(), kWorkSpot);
  EXPECT_EQ(visit->Timestamp(), DateTime{arrival});
  EXPECT_EQ(visit->FirstDuration(), TimeSpan{8 * kHour});
  EXPECT_EQ(visit->SecondDuration(), TimeSpan{1500 * kSecond});
  EXPECT_EQ(visit->Number(), 4u);
  EXPECT_EQ(visits->GetAt(1)->Number(), 65535u);
  EXPECT_EQ(visits->GetAt(1)->FirstDuration(), TimeSpan{60 * kSecond});
  const auto ranges = SentPayloads(kPlaceHistoryMessage);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ReadI64(ranges[0], 0), start.UniversalTime);
  EXPECT_EQ(ReadI64(ranges[0], 8), kNow);

  // The place at a time is the first place of the history of that instant.
  auto at = Await(monitor->GetPlaceAtAsync(DateTime{arrival}));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->Id(), 9u);
  EXPECT_EQ(ReadI64(SentPayloads(kPlaceHistoryMessage).at(1), 8), arrival);
}

class TrackPointMonitorE2e : public E2eTest {};

TEST_F(TrackPointMonitorE2e, TrackPointsWithTheirActivity) {
  ServeCapabilities(1030, {{5, 1}, {10, 1}});
  auto monitor = GetDefault<kinet::ITrackPointMonitor>(kinet::kTrackPointMonitorClass);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(platform::As<kinet::ISensor>(monitor)->Type(), kinet::SensorType::TrackPointMonitor);

  const int64_t t = kNow - 3 * kHour;
  m_service->SetReply(kTrackPointsV3Message,
                      Reply(Blocks(3964, 72,
                                   {{TrackPointV3(kHomeSpot, t, 120, 14.5, 390, 1.25, 0x40),
                                     TrackPointV3(kWorkSpot, t + 2 * kHour, 3600, 8.0, 391, 0.0, 0x800)}})));
  const DateTime start{kNow - 6 * kHour};
  auto points = Await(monitor->GetTrackPointsAsync(start, TimeSpan{6 * kHour}));
  ASSERT_EQ(points->Size(), 2u);
  auto first = points->GetAt(0);
  EXPECT_EQ(first->Position(), kHomeSpot);
  EXPECT_EQ(first->Timestamp(), DateTime{t});
  EXPECT_EQ(first->Duration(), TimeSpan{120 * kSecond});
  EXPECT_EQ(first->Value(), 14.5);
  EXPECT_EQ(first->Number(), 390u);
  EXPECT_EQ(first->SecondValue(), 1.25);
  EXPECT_EQ(first->Mode(), kinet::Activity::Activity32);  // 0x40 narrows to 0x20
  EXPECT_EQ(points->GetAt(1)->Position(), kWorkSpot);
  EXPECT_EQ(points->GetAt(1)->Mode(), kinet::Activity::Activity2048);
  const auto ranges = SentPayloads(kTrackPointsV3Message);
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ReadI64(ranges[0], 0), start.UniversalTime);
  EXPECT_EQ(ReadI64(ranges[0], 8), kNow);

  auto at = Await(monitor->GetPointAtAsync(DateTime{t}));
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->Number(), 390u);
  const auto atRange = SentPayloads(kTrackPointsV3Message).at(1);
  EXPECT_EQ(ReadI64(atRange, 0), t);
  EXPECT_EQ(ReadI64(atRange, 8), t);
}

class MonitorSupportE2e : public E2eTest {};

// Each monitor's support query sends its SensorType, whose place and
// track-point values are not those of its connection id.
TEST_F(MonitorSupportE2e, IsSupportedAsksForTheMonitorsSensorType) {
  ServeVersion(1030);
  m_service->QueueReply(kSensorStatusMessage, Status(platform::hresult::kOk));
  m_service->QueueReply(kSensorStatusMessage, Status(platform::MakeHResult(0x8007013C)));
  m_service->QueueReply(kSensorStatusMessage, Status(platform::hresult::kOk));
  EXPECT_TRUE(Await(GetStatics<kinet::IPlaceMonitorStatics>(kinet::kPlaceMonitorClass)->IsSupportedAsync()));
  EXPECT_FALSE(Await(GetStatics<kinet::ITrackPointMonitorStatics>(kinet::kTrackPointMonitorClass)->IsSupportedAsync()));
  EXPECT_TRUE(Await(GetStatics<kinet::IStepCounterStatics>(kinet::kStepCounterClass)->IsSupportedAsync()));

  const auto types = SentPayloads(kSensorStatusMessage);
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[0], (std::vector<uint8_t>{2, 0, 0, 0}));
  EXPECT_EQ(types[1], (std::vector<uint8_t>{3, 0, 0, 0}));
  EXPECT_EQ(types[2], (std::vector<uint8_t>{1, 0, 0, 0}));
}

}  // namespace
}  // namespace KinetE2e
