// The wire records of the monitors' replies, read from hand-written bytes at
// unaligned offsets, and the step counter's time arithmetic.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "monitors/ActivityWire.h"
#include "monitors/HistoryReplies.h"
#include "monitors/PlaceWire.h"
#include "monitors/StepWire.h"
#include "monitors/TrackPointWire.h"

namespace HIDMessage {
namespace {

using Orvel::Kinet::Activity;
using Orvel::Kinet::Coordinates;
using Orvel::Kinet::PlaceKind;
using platform::DateTime;
using platform::TimeSpan;

// A buffer whose record starts one byte after an 8-byte boundary, so that no
// multi-byte field of the record is aligned.
class Unaligned {
 public:
  // The 8 spare bytes cover the round-up of at most 7 bytes in AlignedBase plus the one-byte shift
  // in Record, so size bytes always fit after Record(); the 0xEE fill marks bytes a test never
  // writes.
  explicit Unaligned(size_t size) : m_storage(size + 8, 0xEE) {}
  uint8_t* Record() { return reinterpret_cast<uint8_t*>(AlignedBase() + 1); }

  // Writes the low sizeof(T) bytes of value least significant first, so records come out
  // little-endian whatever the host's order; a floating value is written as the bit pattern of its
  // double. Put<int32_t>(4, -1), for example, gives FF FF FF FF at +4.
  template <class T>
  void Put(size_t offset, T value) {
    uint64_t bits = 0;
    if constexpr (std::is_floating_point_v<T>) {
      bits = std::bit_cast<uint64_t>(static_cast<double>(value));
    } else {
      bits = static_cast<uint64_t>(value);
    }
    for (size_t i = 0; i < sizeof(T); ++i) Record()[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
  }

 private:
  // Rounds the storage address up to a multiple of 8: 0x1003 becomes 0x1008, and 0x1008 stays as
  // it is.
  uintptr_t AlignedBase() { return (reinterpret_cast<uintptr_t>(m_storage.data()) + 7) & ~uintptr_t{7}; }
  std::vector<uint8_t> m_storage;
};

TEST(ActivityWireTest, ReadsFlagsAndTimestampAndClassifies) {
  // flags 0x40 at +0, filler at +8, timestamp 0x0102030405060708 at +16.
  const uint8_t bytes[24] = {0x40, 0,    0,    0,    0,    0,    0,    0,     //
                             0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,  //
                             0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  Unaligned buffer(24);
  // Copying into Record() puts the 64-bit timestamp one byte past an 8-byte boundary, so Read has
  // to cope with a misaligned field.
  std::memcpy(buffer.Record(), bytes, sizeof bytes);

  const ActivityMonitorReading wire = ActivityMonitorReading::Read(buffer.Record());
  EXPECT_EQ(wire.ActivityFlags, 0x40u);
  // The bytes 08 07 … 01, read least significant first, give 0x0102030405060708.
  EXPECT_EQ(wire.Timestamp, 0x0102030405060708);

  auto reading = wire.ToReading();
  // Flag 0x40 on its own classifies as Activity32.
  EXPECT_EQ(reading->Mode(), Activity::Activity32);
  EXPECT_EQ(reading->Timestamp(), DateTime{0x0102030405060708});

  // Rewrites the whole 8-byte flags word with bits 2 and 40 set; that combination classifies as
  // Unknown.
  buffer.Put<uint64_t>(0, uint64_t{0x4} | (uint64_t{1} << 40));
  EXPECT_EQ(ActivityMonitorReading::Read(buffer.Record()).ToReading()->Mode(), Activity::Unknown);
}

TEST(StepWireTest, ReadsCountsAndReversedSeconds) {
  // FirstStepCount 1, SecondStepCount 2, SecondStepSeconds 3,
  // FirstStepSeconds 0xFFFFFFFF, Timestamp 5 s + 0.5 s.
  const uint8_t bytes[24] = {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0x3B, 0x47, 0x03, 0x00, 0x00, 0x00, 0x00};
  Unaligned buffer(24);
  std::memcpy(buffer.Record(), bytes, sizeof bytes);

  // Fields sit at 0, 4, 8 and 12 in the order FirstStepCount, SecondStepCount, SecondStepSeconds,
  // FirstStepSeconds, so the seconds fields come in the reverse of the counts' order; C0 3B 47 03
  // at 16 is 0x03473BC0 = 55,000,000 ticks.
  const StepCounterReading wire = StepCounterReading::Read(buffer.Record());
  EXPECT_EQ(wire.FirstStepCount, 1u);
  EXPECT_EQ(wire.SecondStepCount, 2u);
  EXPECT_EQ(wire.SecondStepSeconds, 3u);
  EXPECT_EQ(wire.FirstStepSeconds, 0xFFFFFFFFu);
  EXPECT_EQ(wire.Timestamp, 55'000'000);

  auto received = wire.ToReading(StepTimestamp::AsReceived);
  EXPECT_EQ(received->FirstStepCount(), 1u);
  // Seconds become ticks at 10,000,000 per second; the largest 32-bit count, 4,294,967,295 s,
  // gives about 4.3 × 10^16 ticks, well inside int64.
  EXPECT_EQ(received->FirstStepDuration(), TimeSpan{4'294'967'295LL * 10'000'000});
  EXPECT_EQ(received->SecondStepCount(), 2u);
  EXPECT_EQ(received->SecondStepDuration(), TimeSpan{30'000'000});
  // AsReceived leaves the timestamp as it was read.
  EXPECT_EQ(received->Timestamp(), DateTime{55'000'000});

  // WholeSecond drops the sub-second part: 55,000,000 ticks (5.5 s) becomes 50,000,000.
  EXPECT_EQ(wire.ToReading(StepTimestamp::WholeSecond)->Timestamp(), DateTime{50'000'000});
}

TEST(PlaceWireTest, FirstFormGivesFourValuePlace) {
  Unaligned buffer(64);
  // First form: id at 0, a 32-bit kind at 4, the three position doubles at 8, 16 and 24, and a
  // double value at 32.
  buffer.Put<uint32_t>(0, 0xDEADBEEF);
  buffer.Put<int32_t>(4, 2);
  buffer.Put<double>(8, 1.25);
  buffer.Put<double>(16, -2.5);
  buffer.Put<double>(24, 3.75);
  buffer.Put<double>(32, 99.5);

  auto place = PlaceV1::Read(buffer.Record()).ToPlace();
  EXPECT_EQ(place->Id(), 0xDEADBEEFu);
  // Kind 2 maps to PlaceKind::Work.
  EXPECT_EQ(place->Kind(), PlaceKind::Work);
  EXPECT_EQ(place->Position(), (Coordinates{1.25, -2.5, 3.75}));
  EXPECT_EQ(place->Value(), 99.5);
  // The first form carries no timestamp, durations or number, so ToPlace sets them to zero.
  EXPECT_EQ(place->Timestamp(), DateTime{0});
  EXPECT_EQ(place->FirstDuration(), TimeSpan{0});
  EXPECT_EQ(place->SecondDuration(), TimeSpan{0});
  EXPECT_EQ(place->Number(), 0u);

  buffer.Put<int32_t>(4, -1);
  // Read keeps the kind as raw unsigned 32 bits, so -1 on the wire reads as 0xFFFFFFFF.
  EXPECT_EQ(PlaceV1::Read(buffer.Record()).Kind, 0xFFFFFFFFu);
}

// Third-form records stand at block offsets 4 + 74 * i: walked out of a
// block, every multi-byte field of records 1 and 2 is misaligned.
TEST(PlaceWireTest, ThirdFormRecordsReadFromTheirBlock) {
  // 3704 = 4 + 74 × 50, room for 50 records, yet the walk below is expected to give 3, the value
  // in the second header word.
  std::vector<uint8_t> block(3704, 0xEE);
  // The same little-endian writer as Unaligned::Put, but at plain block offsets and using each
  // double's own bit pattern.
  auto put = [&](size_t offset, auto value) {
    uint64_t bits;
    if constexpr (std::is_floating_point_v<decltype(value)>) {
      bits = std::bit_cast<uint64_t>(value);
    } else {
      bits = static_cast<uint64_t>(value);
    }
    for (size_t i = 0; i < sizeof value; ++i) block[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
  };
  // Two 16-bit header words, 1 and 3, fill offsets 0 to 3 ahead of the first record.
  put(0, uint16_t{1});
  put(2, uint16_t{3});
  for (uint32_t i = 0; i < 3; ++i) {
    // Each 74-byte record: id at +0, kind at +4, position and value as doubles from +8 to +39,
    // bytes +40 to +47 left at 0xEE, timestamp at +48, first duration in seconds at +56, a 16-bit
    // number at +64 and the second duration in seconds at +66.
    const size_t record = 4 + 74 * i;
    put(record + 0, uint32_t{100 + i});
    put(record + 4, int32_t{6});
    put(record + 8, 1.0 + i);
    put(record + 16, 2.0 + i);
    put(record + 24, 3.0 + i);
    put(record + 32, 4.0 + i);
    // int64 minus uint32 stays signed, so the records carry -5, -6 and -7.
    put(record + 48, int64_t{-5} - i);
    put(record + 56, uint64_t{60});
    put(record + 64, uint16_t{0xFFFF});
    put(record + 66, uint64_t{7} + i);
  }

  std::vector<platform::Ref<Orvel::Kinet::Place>> places;
  // WalkBlocks hands the callback a pointer to each record in turn, and each one is read and
  // converted on the spot.
  WalkBlocks(block.data(), block.size(), PlaceV3Block,
             [&](const uint8_t* record) { places.push_back(PlaceV3::Read(record).ToPlace()); });

  ASSERT_EQ(places.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(places[i]->Id(), 100 + i);
    EXPECT_EQ(places[i]->Kind(), static_cast<PlaceKind>(6));
    EXPECT_EQ(places[i]->Position(), (Coordinates{1.0 + i, 2.0 + i, 3.0 + i}));
    EXPECT_EQ(places[i]->Value(), 4.0 + i);
    EXPECT_EQ(places[i]->Timestamp(), DateTime{-5 - static_cast<int64_t>(i)});
    // 60 seconds × 10,000,000 = 600,000,000 ticks.
    EXPECT_EQ(places[i]->FirstDuration(), TimeSpan{600'000'000});
    // All 16 bits set read back as 65535, not as a negative number.
    EXPECT_EQ(places[i]->Number(), 65535u);
    EXPECT_EQ(places[i]->SecondDuration(), TimeSpan{(7 + static_cast<int64_t>(i)) * 10'000'000});
  }
}

TEST(TrackPointWireTest, FirstFormReadsCoordinatesInTheOrder312) {
  // Coordinates 1.0, 2.0, 3.0 at bytes 8, 16, 24, written out byte by byte.
  const uint8_t bytes[56] = {
      0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA,  // not read
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,  // 1.0
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,  // 2.0
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x40,  // 3.0
      0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // Timestamp 9
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // DurationSeconds 1
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x40,  // Value 4.5
  };
  Unaligned buffer(56);
  std::memcpy(buffer.Record(), bytes, sizeof bytes);

  auto point = TrackPointV1::Read(buffer.Record()).ToTrackPoint();
  // The doubles at +8, +16 and +24 become Coordinate3, Coordinate1 and Coordinate2, so the stored
  // 1.0, 2.0, 3.0 read back as {2.0, 3.0, 1.0}.
  EXPECT_EQ(point->Position(), (Coordinates{2.0, 3.0, 1.0}));
  EXPECT_EQ(point->Timestamp(), DateTime{9});
  EXPECT_EQ(point->Duration(), TimeSpan{10'000'000});
  EXPECT_EQ(point->Value(), 4.5);
  // Number, Mode and SecondValue are not in the first form and read as 0, None and 0.0.
  EXPECT_EQ(point->Number(), 0u);
  EXPECT_EQ(point->Mode(), Activity::None);
  EXPECT_EQ(point->SecondValue(), 0.0);
}

TEST(TrackPointWireTest, SecondFormAddsNumber) {
  // Only the duration at 40 and the number at 56 are written; the rest stays 0xEE, so the test
  // checks only those fields and the ones the second form lacks.
  Unaligned buffer(60);
  buffer.Put<uint64_t>(40, 0);
  buffer.Put<uint32_t>(56, 0x01020304);
  auto point = TrackPointV2::Read(buffer.Record()).ToTrackPoint();
  EXPECT_EQ(point->Number(), 0x01020304u);
  EXPECT_EQ(point->Duration(), TimeSpan{0});
  EXPECT_EQ(point->Mode(), Activity::None);
  EXPECT_EQ(point->SecondValue(), 0.0);
}

TEST(TrackPointWireTest, ThirdFormAddsSecondValueAndActivity) {
  const struct {
    uint16_t flags;
    Activity mode;
  } cases[] = {
      {0x0, Activity::None},       {0x10, Activity::Activity4},     {0x40, Activity::Activity32},
      {0x4000, Activity::Unknown}, {0x800, Activity::Activity2048},
  };
  // A fresh buffer for each case, so no flags are left over from an earlier case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Unaligned buffer(72);
    // A double at +16 checks that the third form keeps the first form's order, where +16 is
    // Coordinate1.
    buffer.Put<double>(16, 7.0);
    buffer.Put<uint32_t>(56, 12);
    buffer.Put<double>(60, -0.5);
    // The 16-bit flags sit last, at 70 and 71; 0x10 maps to Activity4, 0x40 to Activity32, 0x800
    // to Activity2048, 0x4000 to Unknown and no flag to None.
    buffer.Put<uint16_t>(70, c.flags);
    auto point = TrackPointV3::Read(buffer.Record()).ToTrackPoint();
    EXPECT_EQ(point->Position().Coordinate1, 7.0);
    EXPECT_EQ(point->Number(), 12u);
    EXPECT_EQ(point->SecondValue(), -0.5);
    EXPECT_EQ(point->Mode(), c.mode);
  }
}

TEST(WireDurationTest, SecondsBecomeTicksModulo2To64) {
  EXPECT_EQ(SecondsToTimeSpan(0), TimeSpan{0});
  EXPECT_EQ(SecondsToTimeSpan(1), TimeSpan{10'000'000});
  // UINT64_MAX is -1 modulo 2^64, so multiplied by 10,000,000 it wraps to -10,000,000.
  EXPECT_EQ(SecondsToTimeSpan(UINT64_MAX), TimeSpan{-10'000'000});
}

// One second in ticks, the same as SecondsToTimeSpan(1).
constexpr int64_t kSecond = 10'000'000;
// A multiple of kSecond, so its sub-second part is zero.
constexpr int64_t kWholeSecond = 132'000'000'000'000'000;  // a whole second of 2019

TEST(StepTimeTest, CurrentReadingWindowCoversOneSecondUpToNow) {
  // now is 1234 ticks into a second, so the window below doesn't start on a whole second.
  const int64_t now = kWholeSecond + 1234;
  EXPECT_TRUE(InCurrentReadingWindow(now, now));
  // The window is (now - kSecond, now]: 9,999,999 ticks back is inside, while exactly kSecond back
  // and any time after now are outside.
  EXPECT_TRUE(InCurrentReadingWindow(now, now - 9'999'999));
  EXPECT_FALSE(InCurrentReadingWindow(now, now - 10'000'000));
  EXPECT_FALSE(InCurrentReadingWindow(now, now + 1));
  EXPECT_FALSE(InCurrentReadingWindow(now, INT64_MIN));
  // With now at INT64_MIN the window's lower end lies below the int64 range, and a reading at now
  // still counts.
  EXPECT_TRUE(InCurrentReadingWindow(INT64_MIN, INT64_MIN));
}

TEST(StepTimeTest, TimePointsTable) {
  // For each input time, the expected results of Signed999MsPoint, Unsigned999MsPoint and
  // WholeSecondCut.
  const struct {
    int64_t time;
    int64_t signedPoint;
    int64_t unsignedPoint;
    int64_t wholeSecond;
  } cases[] = {
      {kWholeSecond, kWholeSecond + 9'990'000, kWholeSecond + 9'990'000, kWholeSecond},
      {kWholeSecond + 9'995'000, kWholeSecond + 9'990'000, kWholeSecond + 9'990'000, kWholeSecond},
      {kWholeSecond + kSecond / 2, kWholeSecond + 9'990'000, kWholeSecond + 9'990'000, kWholeSecond},
      {0, 9'990'000, 9'990'000, 0},
      // 2^64 - 1 leaves 9,551,615 when divided by 10,000,000.
      {-1, 9'990'000, 9'990'000 - 9'551'616, -9'551'616},
      {-kSecond, -10'000, -9'561'616, -19'551'616},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    // Cuts to the second with truncating division, then adds 9,990,000 ticks (999 ms): -kSecond
    // gives -10,000,000 + 9,990,000 = -10,000, while -1 truncates to 0 and gives 9,990,000.
    EXPECT_EQ(Signed999MsPoint(c.time), c.signedPoint);
    // Cuts as uint64: -kSecond is 2^64 - 10,000,000, whose remainder is 9,551,616, giving
    // -19,551,616 as int64 and -9,561,616 once 9,990,000 is added.
    EXPECT_EQ(Unsigned999MsPoint(c.time), c.unsignedPoint);
    // The same unsigned cut, without the 999 ms added.
    EXPECT_EQ(WholeSecondCut(c.time), c.wholeSecond);
  }
  // The ends of the range wrap instead of overflowing.
  EXPECT_EQ(Signed999MsPoint(INT64_MAX), -9'223'372'036'849'561'616);
  EXPECT_EQ(Unsigned999MsPoint(INT64_MAX), -9'223'372'036'849'561'616);
}

}  // namespace
}  // namespace HIDMessage
