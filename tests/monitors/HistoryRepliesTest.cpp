// The block rule and the single-record rule, driven by hand-built replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "monitors/HistoryReplies.h"
#include "platform/Error.h"

namespace HIDMessage {
namespace {

// The failure a call throws, if any.
template <class F>
std::optional<platform::HResultError> FailureOf(F&& call) {
  // Only HResultError is caught; any other exception escapes and fails the test. The error is
  // returned by value.
  try {
    call();
  } catch (const platform::HResultError& error) {
    return error;
  }
  return std::nullopt;
}

// Writes little-endian, low byte first: 0x0102 at offset 0 gives bytes 02 01. The vector must
// already reach offset+1, because operator[] neither grows it nor checks bounds.
void Put16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  // Same layout as Put16, with four bytes: byte i holds bits 8*i to 8*i+7.
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A block reply under construction. Every record written carries a serial
// number in its first four bytes, so a walk shows which records it read and
// in which order; unused bytes hold 0xEE.
class Reply {
 public:
  // The kind supplies BlockSize, RecordSize and Capacity, which every Block call lays out against.
  explicit Reply(const BlockKind& kind) : m_kind(kind) {}

  // A block numbered number whose header names count records; records are
  // written up to the block's capacity.
  Reply& Block(uint16_t number, uint16_t count) {
    // Each new block starts where the bytes end, so blocks sit back to back, each exactly
    // BlockSize long, and the unused tail is filled with 0xEE.
    const size_t base = m_bytes.size();
    m_bytes.resize(base + m_kind.BlockSize, 0xEE);
    Put16(m_bytes, base, number);
    Put16(m_bytes, base + 2, count);
    // Records are clamped to Capacity, so a header may claim more records than the block can hold
    // without writing past it. Record i sits at base + 4 + i * RecordSize, after the two 16-bit
    // header fields.
    for (size_t i = 0; i < std::min<size_t>(count, m_kind.Capacity); ++i) {
      // Serials run on across blocks: Block(1,2).Block(2,1) writes 0 and 1, then 2.
      Put32(m_bytes, base + 4 + i * m_kind.RecordSize, m_nextSerial++);
    }
    return *this;
  }
  Reply& Trailing(size_t count) {
    // Adds filler that forms no whole block.
    m_bytes.resize(m_bytes.size() + count, 0xEE);
    return *this;
  }
  Reply& Truncate(size_t length) {
    // May cut inside a block, leaving a partial header or partial records at the end.
    m_bytes.resize(length);
    return *this;
  }

  // The serial numbers of the records the walk handed out, in order, and
  // their offsets in the reply. The walk reads a copy of exactly the reply's
  // size, so a read past the end shows under ASan.
  struct Walk {
    std::vector<uint32_t> serials;
    std::vector<size_t> offsets;
  };
  Walk WalkIt() const {
    // A heap buffer of exactly Size() bytes, with no spare capacity, so any read past the reply
    // leaves the allocation.
    auto exact = std::make_unique<uint8_t[]>(m_bytes.size());
    std::copy(m_bytes.begin(), m_bytes.end(), exact.get());
    Walk walk;
    // WalkBlocks calls back once per record with a pointer to the record. The serial comes from
    // the record's first four bytes, and the offset is measured from the start of the copy.
    WalkBlocks(exact.get(), m_bytes.size(), m_kind, [&](const uint8_t* record) {
      walk.serials.push_back(LoadLE<uint32_t>(record, 0));
      walk.offsets.push_back(static_cast<size_t>(record - exact.get()));
    });
    return walk;
  }

  size_t Size() const { return m_bytes.size(); }

 private:
  BlockKind m_kind;
  std::vector<uint8_t> m_bytes;
  // Shared by all blocks of one Reply, so serials count records across the whole reply.
  uint32_t m_nextSerial = 0;
};

// Expected walk output: first, first+1, …, first+count-1. Serials(0, 3) is {0, 1, 2}.
std::vector<uint32_t> Serials(uint32_t first, uint32_t count) {
  std::vector<uint32_t> serials(count);
  for (uint32_t i = 0; i < count; ++i) serials[i] = first + i;
  return serials;
}

TEST(BlockRuleTest, OneBlockWithoutRecordsYieldsNothing) {
  // One block, numbered 1, as the only block, with a count of 0: valid, but no records.
  EXPECT_TRUE(Reply(ActivityMonitorReadingBlock).Block(1, 0).WalkIt().serials.empty());
}

TEST(BlockRuleTest, BytesAfterTheLastWholeBlockAreIgnored) {
  EXPECT_EQ(Reply(ActivityMonitorReadingBlock).Block(1, 3).Trailing(100).WalkIt().serials, Serials(0, 3));

  Reply twoBlocks(PlaceV1Block);
  twoBlocks.Block(1, 2).Block(2, 1).Trailing(100);
  // 7788 = 2 * 3844 + 100: two whole blocks plus the filler.
  ASSERT_EQ(twoBlocks.Size(), 7788u);
  EXPECT_EQ(twoBlocks.WalkIt().serials, Serials(0, 3));

  // Trailing bytes that look like a block header with a wrong number change
  // nothing either.
  Reply lookalike(StepCounterReadingBlock);
  // Truncated to 2 * 3844 + 3843, so the third block lacks one byte and is not whole. Its number 9
  // and its five records (serials 1 to 5) are never read. The whole blocks are numbered 1 and 2,
  // and the second holds no records, so only serial 0 comes back.
  lookalike.Block(1, 1).Block(2, 0).Block(9, 5).Truncate(2 * 3844 + 3843);
  EXPECT_EQ(lookalike.WalkIt().serials, Serials(0, 1));
}

TEST(BlockRuleTest, ReplyShorterThanOneBlockFailsWithoutMessage) {
  // Every length here is under one 3844-byte block, so the reply holds no whole block and fails
  // with kFail and an empty message.
  for (size_t length : {size_t{3843}, size_t{1}, size_t{0}}) {
    Reply reply(ActivityMonitorReadingBlock);
    reply.Block(1, 1).Truncate(length);
    auto failure = FailureOf([&] { reply.WalkIt(); });
    ASSERT_TRUE(failure) << length;
    EXPECT_EQ(failure->Code(), platform::hresult::kFail);
    EXPECT_TRUE(failure->Message().Empty());
  }
  // A null pointer fails the same way even when the length claims one full block.
  auto failure = FailureOf([] { CheckBlocks(nullptr, 3844, ActivityMonitorReadingBlock); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Code(), platform::hresult::kFail);
}

TEST(BlockRuleTest, OnlyTheLastBlockNumberIsCompared) {
  // Two blocks where only the last is numbered 2 pass even though the first says 7, and three
  // blocks ending in 3 pass despite the leading zeros.
  EXPECT_EQ(Reply(ActivityMonitorReadingBlock).Block(7, 2).Block(2, 3).WalkIt().serials, Serials(0, 5));
  EXPECT_EQ(Reply(TrackPointV1Block).Block(0, 1).Block(0, 1).Block(3, 1).WalkIt().serials, Serials(0, 3));
}

TEST(BlockRuleTest, FullBlocksAreReadWholeAndInOrder) {
  const Reply::Walk walk = Reply(ActivityMonitorReadingBlock).Block(1, 160).Block(2, 160).WalkIt();
  ASSERT_EQ(walk.serials, Serials(0, 320));
  // The last record of block 1 is at 4 + 159 * 24 = 3820. The first record of block 2 is at 3844 +
  // 4 = 3848, after block 2's header.
  EXPECT_EQ(walk.offsets[159], 4u + 159 * 24);
  EXPECT_EQ(walk.offsets[160], 3844u + 4);
}

// Implementer's choice: a count above the capacity fails the whole reply as
// invalid data before any record is handed out.
TEST(BlockRuleTest, RecordCountAboveCapacityFailsBeforeAnyRecord) {
  Reply reply(ActivityMonitorReadingBlock);
  // Block 1 is valid, but block 2 claims 161 records against a capacity of 160.
  reply.Block(1, 3).Block(2, 161);
  size_t records = 0;
  auto failure = FailureOf([&] {
    Reply::Walk walk = reply.WalkIt();
    records = walk.serials.size();
  });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Code(), kInvalidData);
  EXPECT_TRUE(failure->Message().Empty());
  // The throw escapes WalkIt, so the assignment never runs and records stays 0.
  EXPECT_EQ(records, 0u);

  // PlaceV3Block holds 50 records. A count of 50 passes, while 51 and the largest 16-bit count,
  // 0xFFFF, both fail.
  EXPECT_EQ(Reply(PlaceV3Block).Block(1, 50).WalkIt().serials, Serials(0, 50));
  EXPECT_TRUE(FailureOf([] { Reply(PlaceV3Block).Block(1, 51).WalkIt(); }));
  EXPECT_TRUE(FailureOf([] { Reply(PlaceV3Block).Block(1, 0xFFFF).WalkIt(); }));
}

TEST(BlockRuleTest, EveryBlockKindHasItsSizes) {
  const struct {
    const char* name;
    BlockKind kind;
    size_t blockSize, recordSize, capacity;
  } cases[] = {
      {"ActivityMonitorReadingBlock", ActivityMonitorReadingBlock, 3844, 24, 160},
      {"StepCounterReadingBlock", StepCounterReadingBlock, 3844, 24, 160},
      {"PlaceV1Block", PlaceV1Block, 3844, 64, 60},
      {"PlaceV3Block", PlaceV3Block, 3704, 74, 50},
      {"TrackPointV1Block", TrackPointV1Block, 3644, 56, 65},
      {"TrackPointV2Block", TrackPointV2Block, 3904, 60, 65},
      {"TrackPointV3Block", TrackPointV3Block, 3964, 72, 55},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.kind.BlockSize, c.blockSize);
    EXPECT_EQ(c.kind.RecordSize, c.recordSize);
    EXPECT_EQ(c.kind.Capacity, c.capacity);

    // For each kind, a full first block and a one-record second block. For PlaceV3Block, the
    // record offsets are 78, then 4 + 49 * 74 = 3630, then 3704 + 4 = 3708.
    const Reply::Walk walk = Reply(c.kind).Block(1, static_cast<uint16_t>(c.capacity)).Block(2, 1).WalkIt();
    ASSERT_EQ(walk.serials, Serials(0, static_cast<uint32_t>(c.capacity + 1)));
    EXPECT_EQ(walk.offsets[1], 4 + c.recordSize);
    EXPECT_EQ(walk.offsets[c.capacity - 1], 4 + (c.capacity - 1) * c.recordSize);
    EXPECT_EQ(walk.offsets[c.capacity], c.blockSize + 4);

    // One byte short of a single block fails for every kind.
    EXPECT_TRUE(FailureOf([&] { Reply(c.kind).Block(1, 0).Truncate(c.blockSize - 1).WalkIt(); }));
  }
}

TEST(TimeRangeTest, EncodesStartThenEndLittleEndian) {
  // The end value -2 is stored in two's complement, FE followed by seven FF bytes. The start comes
  // first, low byte first.
  const TimeRange range{0x0102030405060708, -2};
  const std::array<uint8_t, 16> expected = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
                                            0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(range.Encode(), expected);
}

TEST(SingleRecordTest, NotFoundStatusMeansNoReading) {
  uint8_t record[24] = {};
  // The three statuses share the low 16 bits 0x0490 and differ above them. Each yields no record
  // rather than a failure.
  for (int32_t status : {platform::MakeHResult(0x80070490), int32_t{0x490}, platform::MakeHResult(0x12340490)}) {
    EXPECT_EQ(SingleRecord(status, record, sizeof record), nullptr);
    // This holds even with no buffer at all.
    EXPECT_EQ(SingleRecord(status, nullptr, 0), nullptr);
  }
}

TEST(SingleRecordTest, PassingStatusGivesTheRecordAtByteZero) {
  auto reply = std::make_unique<uint8_t[]>(30);
  // A passing status returns the reply pointer itself. Bytes beyond the 24-byte record are
  // allowed.
  EXPECT_EQ(SingleRecord(0, reply.get(), 30), reply.get());
  EXPECT_EQ(SingleRecord(0, reply.get(), 24), reply.get());
}

// Implementer's choice: a passing reply too short for its record fails like a
// missing one.
TEST(SingleRecordTest, MissingOrShortReplyFailsAsInvalidData) {
  auto reply = std::make_unique<uint8_t[]>(23);
  // Each length is below the 24-byte record, so each fails with kInvalidData and no message.
  for (size_t length : {size_t{0}, size_t{1}, size_t{23}}) {
    auto failure = FailureOf([&] { SingleRecord(0, reply.get(), length); });
    ASSERT_TRUE(failure) << length;
    EXPECT_EQ(failure->Code(), kInvalidData);
    EXPECT_TRUE(failure->Message().Empty());
  }
  // A null buffer that claims 24 bytes fails the same way.
  auto failure = FailureOf([] { SingleRecord(0, nullptr, 24); });
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->Code(), kInvalidData);
}

// These go through HandleStandardErrors.

TEST(BlockRuleTest, WrongLastBlockNumberFailsToQueryData) {
  // Two blocks need the last one numbered 2. The numbers 1, 3 and 0 all fail, with
  // kFailedToQueryData and its text.
  for (uint16_t lastNumber : {uint16_t{1}, uint16_t{3}, uint16_t{0}}) {
    auto failure = FailureOf([&] { Reply(ActivityMonitorReadingBlock).Block(1, 1).Block(lastNumber, 1).WalkIt(); });
    ASSERT_TRUE(failure) << lastNumber;
    EXPECT_EQ(failure->Code(), kFailedToQueryData);
    EXPECT_EQ(failure->Message(), platform::String(u"Failed to query data"));
  }
}

TEST(SingleRecordTest, OtherFailingStatusesGoThroughStandardErrors) {
  uint8_t record[24] = {};
  // A failing status other than the not-found one keeps its code and gains the standard message
  // text.
  auto deactivated = FailureOf([&] { SingleRecord(platform::MakeHResult(0x8007048C), record, sizeof record); });
  ASSERT_TRUE(deactivated);
  EXPECT_EQ(deactivated->Code(), platform::MakeHResult(0x8007048C));
  EXPECT_EQ(deactivated->Message(), platform::String(u"Sensor deactivated"));

  // kFail passes through unchanged, with no message, even when there is no buffer.
  auto timedOut = FailureOf([] { SingleRecord(platform::hresult::kFail, nullptr, 0); });
  ASSERT_TRUE(timedOut);
  EXPECT_EQ(timedOut->Code(), platform::hresult::kFail);
  EXPECT_TRUE(timedOut->Message().Empty());
}

}  // namespace
}  // namespace HIDMessage
