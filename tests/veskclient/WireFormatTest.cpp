// The encoders of the client library against bytes written by hand from the
// message tables: every record layout, and one block of every kind.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/Error.h"
#include "veskclient/wire/HistoryFormat.h"
#include "veskclient/wire/PlaceFormat.h"
#include "veskclient/wire/ReadingFormat.h"
#include "veskclient/wire/ServiceInfoFormat.h"
#include "veskclient/wire/TrackPointFormat.h"

namespace {

using namespace Vesk::Wire;
using Bytes = std::vector<uint8_t>;

// Joins byte strings in order, so golden records can be built field by field.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
Bytes Zeros(size_t n) { return Bytes(n, 0); }

template <class Record>
Bytes EncodeOne(void (*encode)(const Record&, uint8_t*), const Record& record, size_t size) {
  Bytes bytes(size, 0xCC);  // anything not written would show as 0xCC
  encode(record, bytes.data());
  return bytes;
}

// Doubles used below, with their IEEE 754 bit patterns (little-endian bytes).
const Bytes kOne = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};         // 1.0
const Bytes kMinusTwo = {0, 0, 0, 0, 0, 0, 0x00, 0xC0};    // -2.0
const Bytes kHalf = {0, 0, 0, 0, 0, 0, 0xE0, 0x3F};        // 0.5
const Bytes kHundred = {0, 0, 0, 0, 0, 0, 0x59, 0x40};     // 100.0
const Bytes kOneAndHalf = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};  // 1.5

// Flags and a time stamp; bytes 8 to 15 are unused and must be written as zeros.
const ActivityReading kActivity{0x1040, 0x01D9A1B2C3D4E5F6};
const Bytes kActivityBytes = {
    0x40, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // +0  flags 0x1040
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // +8  unused
    0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1, 0xD9, 0x01,  // +16 time stamp
};

// The constructor takes the first and second counts, then the first seconds (3600) and the second
// seconds (300); on the wire the two seconds fields come in the opposite order.
const StepReading kSteps{0x00012345, 0x0000ABCD, 3600, 300, 0x01D9000000000001};
const Bytes kStepBytes = {
    0x45, 0x23, 0x01, 0x00,                          // +0  first count
    0xCD, 0xAB, 0x00, 0x00,                          // +4  second count
    0x2C, 0x01, 0x00, 0x00,                          // +8  second seconds (300)
    0x10, 0x0E, 0x00, 0x00,                          // +12 first seconds (3600)
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD9, 0x01,  // +16 time stamp
};

// The V1 layout keeps the first 40 bytes and pads them with zeros to 64; V3 adds a time stamp, the
// first duration, a 16-bit number and a second duration, at the odd offset 66.
const PlaceRecord kPlace{0x11223344, 2, 1.0, -2.0, 0.5, 100.0, 0x0102030405060708, 60, 0xFFFF, 0x0000000100000002};
const Bytes kPlaceFirst40 = Concat({
    {0x44, 0x33, 0x22, 0x11},  // +0  id
    {0x02, 0x00, 0x00, 0x00},  // +4  kind
    kOne,                      // +8  coordinate 1
    kMinusTwo,                 // +16 coordinate 2
    kHalf,                     // +24 coordinate 3
    kHundred,                  // +32 value
});
const Bytes kPlaceV1Bytes = Concat({kPlaceFirst40, Zeros(24)});
const Bytes kPlaceV3Bytes = Concat({
    kPlaceFirst40,
    Zeros(8),                                          // +40 unused
    {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},  // +48 time stamp
    {0x3C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // +56 first duration (60 s)
    {0xFF, 0xFF},                                      // +64 number
    {0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},  // +66 second duration
});

// V1 puts coordinate 3 before coordinates 1 and 2, after 8 unused bytes; V2 appends the number,
// and V3 appends a second value, two unused bytes and 16-bit flags.
const TrackPointRecord kPoint{1.0, -2.0, 0.5, 0x0102030405060708, 120, 100.0, 0xDEADBEEF, 1.5, 0x1000};
const Bytes kTrackV1Bytes = Concat({
    Zeros(8),                                          // +0  unused
    kHalf,                                             // +8  coordinate 3
    kOne,                                              // +16 coordinate 1
    kMinusTwo,                                         // +24 coordinate 2
    {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},  // +32 time stamp
    {0x78, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // +40 duration (120 s)
    kHundred,                                          // +48 value
});
const Bytes kTrackV2Bytes = Concat({kTrackV1Bytes, {0xEF, 0xBE, 0xAD, 0xDE}});  // +56 number
const Bytes kTrackV3Bytes = Concat({
    kTrackV2Bytes,
    kOneAndHalf,   // +60 second value
    {0x00, 0x00},  // +68 unused
    {0x00, 0x10},  // +70 flags 0x1000
});

TEST(WireFormatTest, RecordsMatchTheirTables) {
  struct Case {
    const char* name;
    Bytes encoded;
    const Bytes& golden;
  } cases[] = {
      {"activity", EncodeOne(EncodeActivityReading, kActivity, kReadingSize), kActivityBytes},
      {"step", EncodeOne(EncodeStepReading, kSteps, kReadingSize), kStepBytes},
      {"place v1", EncodeOne(EncodePlaceV1, kPlace, kPlaceV1Size), kPlaceV1Bytes},
      {"place v3", EncodeOne(EncodePlaceV3, kPlace, kPlaceV3Size), kPlaceV3Bytes},
      {"track point v1", EncodeOne(EncodeTrackPointV1, kPoint, kTrackPointV1Size), kTrackV1Bytes},
      {"track point v2", EncodeOne(EncodeTrackPointV2, kPoint, kTrackPointV2Size), kTrackV2Bytes},
      {"track point v3", EncodeOne(EncodeTrackPointV3, kPoint, kTrackPointV3Size), kTrackV3Bytes},
  };
  // These sizes pin the hand-written tables themselves, so a missing or extra byte in a golden
  // shows up here instead of as a confusing mismatch below.
  EXPECT_EQ(kActivityBytes.size(), 24u);
  EXPECT_EQ(kStepBytes.size(), 24u);
  EXPECT_EQ(kPlaceV1Bytes.size(), 64u);
  EXPECT_EQ(kPlaceV3Bytes.size(), 74u);
  EXPECT_EQ(kTrackV1Bytes.size(), 56u);
  EXPECT_EQ(kTrackV2Bytes.size(), 60u);
  EXPECT_EQ(kTrackV3Bytes.size(), 72u);
  for (const Case& c : cases) EXPECT_EQ(c.encoded, c.golden) << c.name;
}

TEST(WireFormatTest, VersionReplyIsNumberThenNulTerminatedText) {
  // 1030 is 0x0406, stored little-endian as 06 04 00 00; an empty text still gets its NUL byte,
  // making 5 bytes in all.
  EXPECT_EQ(EncodeVersionInfo(1030, "Ab"), (Bytes{0x06, 0x04, 0x00, 0x00, 'A', 'b', 0x00}));
  EXPECT_EQ(EncodeVersionInfo(0x01020304, ""), (Bytes{0x04, 0x03, 0x02, 0x01, 0x00}));
}

TEST(WireFormatTest, IdValueListHasEntriesFromZeroAndCountAt1280) {
  const IdValue entries[] = {{7, 5}, {10, 0x01020304}};
  Bytes golden = Concat({
      {0x07, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00},  // slot 0: id 7, value 5
      {0x0A, 0x00, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01},  // slot 1: id 10
      Zeros(1280 - 16),                                  // slots 2 to 159
      {0x02, 0x00},                                      // +1280 count
  });
  EXPECT_EQ(EncodeIdValueList(entries), golden);

  // 160 entries fill every slot and put 160 (0xA0) at byte 1280; a 161st entry makes the encoder
  // throw.
  std::vector<IdValue> full(160, IdValue{1, 1});
  Bytes fullList = EncodeIdValueList(full);
  ASSERT_EQ(fullList.size(), 1282u);
  EXPECT_EQ(fullList[1280], 160);
  full.push_back(IdValue{});
  EXPECT_THROW(EncodeIdValueList(full), platform::HResultError);
}

// One block of every kind holding one record: the header, the record at
// byte 4, zeros up to the block size.
TEST(WireFormatTest, OneBlockOfEveryKind) {
  // Capacity is (blockSize - 4) / recordSize: 160 activity or step readings, 60 V1 places, 50 V3
  // places, 65 V1 or V2 track points and 55 V3 track points.
  struct Case {
    const char* name;
    Bytes encoded;
    const Bytes& record;
    size_t blockSize;
  } cases[] = {
      {"activity (2003)", EncodeActivityBlocks(std::vector{kActivity}), kActivityBytes, 3844},
      {"step (1003)", EncodeStepBlocks(std::vector{kSteps}), kStepBytes, 3844},
      {"place v1 (3003, 3013)", EncodePlaceV1Blocks(std::vector{kPlace}), kPlaceV1Bytes, 3844},
      {"place v3 (3014, 3015)", EncodePlaceV3Blocks(std::vector{kPlace}), kPlaceV3Bytes, 3704},
      {"track point v1 (3006)", EncodeTrackPointV1Blocks(std::vector{kPoint}), kTrackV1Bytes, 3644},
      {"track point v2 (3009)", EncodeTrackPointV2Blocks(std::vector{kPoint}), kTrackV2Bytes, 3904},
      {"track point v3 (3016)", EncodeTrackPointV3Blocks(std::vector{kPoint}), kTrackV3Bytes, 3964},
  };
  for (const Case& c : cases) {
    // The header 01 00 01 00 reads as block 1 holding 1 record.
    Bytes golden = Concat({{0x01, 0x00, 0x01, 0x00}, c.record, Zeros(c.blockSize - 4 - c.record.size())});
    EXPECT_EQ(c.encoded, golden) << c.name;
  }
}

TEST(WireFormatTest, BlocksAreNumberedAndFilledToCapacity) {
  // 161 activity readings: a full first block and one record in block 2.
  std::vector<ActivityReading> readings(161, kActivity);
  Bytes bytes = EncodeActivityBlocks(readings);
  // 161 readings make 160 plus 1, so two blocks of 3844 bytes, 7688 bytes in all.
  ASSERT_EQ(bytes.size(), 2u * 3844);
  EXPECT_EQ((Bytes{bytes[0], bytes[1], bytes[2], bytes[3]}), (Bytes{0x01, 0x00, 0xA0, 0x00}));  // 1, 160 records
  // The 160th record of block 1 starts at 4 + 159 × 24 = 3820.
  EXPECT_EQ(Bytes(bytes.begin() + 4 + 159 * 24, bytes.begin() + 4 + 160 * 24), kActivityBytes);
  // Block 2 starts at byte 3844, and its header reads block 2, 1 record.
  EXPECT_EQ((Bytes{bytes[3844], bytes[3845], bytes[3846], bytes[3847]}), (Bytes{0x02, 0x00, 0x01, 0x00}));
  EXPECT_EQ(Bytes(bytes.begin() + 3848, bytes.begin() + 3848 + 24), kActivityBytes);

  // No records: one block numbered 1 that holds none.
  EXPECT_EQ(EncodePlaceV3Blocks({}), Concat({{0x01, 0x00, 0x00, 0x00}, Zeros(3700)}));
}

TEST(WireFormatTest, RequestPayloadsDecodeFromTheirBytes) {
  Bytes range = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,   // start: the smallest int64 + 1
                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};  // end: the largest int64
  std::optional<TimeRange> decoded = DecodeTimeRange(range);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->start, INT64_MIN + 1);
  EXPECT_EQ(decoded->end, INT64_MAX);
  EXPECT_EQ(EncodeTimeRange(*decoded), range);
  // The range payload must be exactly 16 bytes; 15 or 17 are rejected.
  EXPECT_FALSE(DecodeTimeRange(Bytes(15)));
  EXPECT_FALSE(DecodeTimeRange(Bytes(17)));

  // The instant is signed, so eight 0xFF bytes decode to -1; a 7-byte payload is rejected.
  EXPECT_EQ(DecodeTimePayload(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), -1);
  EXPECT_FALSE(DecodeTimePayload(Bytes(7)));

  // The sensor request is a 4-byte little-endian type; an empty payload is rejected.
  EXPECT_EQ(DecodeSensorStatusRequest(Bytes{0x03, 0x00, 0x00, 0x00}), 3u);
  EXPECT_FALSE(DecodeSensorStatusRequest(Bytes{}));
}

}  // namespace
