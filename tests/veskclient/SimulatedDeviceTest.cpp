// The simulated device through the client, as the component reaches it: its
// answers to every message, range filtering, determinism for a seed with the
// clock pinned, the older-service mode and the live activity changes.
#include <gtest/gtest.h>

#include <set>

#include "ClientHarness.h"
#include "platform/Time.h"
#include "veskclient/testing/SimulatedDevice.h"
#include "veskclient/wire/HistoryFormat.h"
#include "veskclient/wire/LittleEndian.h"
#include "veskclient/wire/Messages.h"

namespace VeskClientTests {
namespace {

using Vesk::Wire::LoadLE;
namespace Id = Vesk::Wire::MessageId;
using Bytes = std::vector<uint8_t>;

// Time values count 100-nanosecond ticks, ten million to the second, so a minute is 600,000,000
// ticks and a day 864,000,000,000.
constexpr int64_t kSecond = 10'000'000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kDay = 24 * 60 * kMinute;
// 2024-03-14 09:26:53.5 UTC, a Thursday.
constexpr int64_t kNow = 133'548'508'135'000'000;

// Eight-byte little-endian instant, the payload of the single-reading "at" messages.
Bytes TimePayload(int64_t t) {
  Bytes bytes(8);
  Vesk::Wire::StoreLE<int64_t>(bytes.data(), 0, t);
  return bytes;
}
// Sixteen-byte start and end payload for the history messages; WireFormatTest checks its byte
// layout.
Bytes RangePayload(int64_t start, int64_t end) { return Vesk::Wire::EncodeTimeRange({start, end}); }
// Four-byte little-endian sensor type, the payload of the sensor status message.
Bytes SensorPayload(uint32_t type) {
  Bytes bytes(4);
  Vesk::Wire::StoreLE<uint32_t>(bytes.data(), 0, type);
  return bytes;
}

// A reply read back: its blocks' records as byte strings, in order. Checks
// the block framing on the way.
std::vector<Bytes> Records(const Bytes& reply, const Vesk::Wire::BlockLayout& layout) {
  // Each block starts with a 16-bit block number and a 16-bit record count, and its records follow
  // from byte 4.
  std::vector<Bytes> records;
  // A reply must be made of whole blocks; a trailing partial block fails here.
  EXPECT_EQ(reply.size() % layout.blockSize, 0u);
  size_t blocks = reply.size() / layout.blockSize;
  // Even an empty result comes back as one block, so a reply with no blocks is a failure.
  EXPECT_GE(blocks, 1u);
  for (size_t b = 0; b < blocks; ++b) {
    const uint8_t* block = reply.data() + b * layout.blockSize;
    // Block numbers start at 1 and rise by one, so block index b must carry b + 1.
    EXPECT_EQ(LoadLE<uint16_t>(block, 0), b + 1);
    uint16_t count = LoadLE<uint16_t>(block, 2);
    EXPECT_LE(count, layout.capacity);
    // Only the last block may be partly filled; every earlier block must hold exactly capacity
    // records.
    if (b + 1 < blocks) {
      EXPECT_EQ(count, layout.capacity);
    }
    // Bounding by capacity as well keeps a bad count from reading past the block after the EXPECT
    // above has already recorded the failure.
    for (size_t i = 0; i < count && i < layout.capacity; ++i) {
      const uint8_t* record = block + 4 + i * layout.recordSize;
      records.emplace_back(record, record + layout.recordSize);
    }
  }
  return records;
}

class SimulatedDeviceTest : public ::testing::Test {
 protected:
  // With the clock pinned to kNow, the device generates its data relative to a fixed instant,
  // which the exact counts and the determinism test depend on.
  void SetUp() override { platform::testing::PinSystemTime(kNow); }
  // Unpinning keeps later tests from inheriting the fixed clock.
  void TearDown() override { platform::testing::UnpinSystemTime(); }

  // Without live changes, so that the data stays as generated.
  static Vesk::Testing::SimulatedDeviceOptions Quiet() {
    Vesk::Testing::SimulatedDeviceOptions options;
    // A zero interval is what switches the pushes off; the live test sets 5 ms instead.
    options.liveActivityInterval = std::chrono::milliseconds(0);
    return options;
  }

  // The order matters: the simulated device is chosen before Connect, and the inbox is attached to
  // the client before ActivateAsync, so it is already in place when the device starts sending.
  void Start(Vesk::Testing::SimulatedDeviceOptions options = Quiet()) {
    Vesk::Testing::UseSimulatedDevice(std::move(options));
    m_client = Connect();
    ASSERT_NE(m_client, nullptr);
    m_inbox = std::make_unique<Inbox>(m_client);
    platform::Await(m_client->ActivateAsync());
  }

  std::vector<Received> ExchangeChunks(uint16_t messageId, Bytes payload = {}) {
    // Each exchange uses a fresh nonzero request id, while pushed messages carry id 0, so replies
    // and pushes can be told apart; the ids keep rising across reconnects within one test.
    uint16_t requestId = ++m_lastRequestId;
    platform::Await(m_client->SendMessageAsync(NewMessage(messageId, requestId, std::move(payload))));
    // Collects every chunk sent under this request id; the last carries status 0 and earlier ones
    // kMoreData.
    return m_inbox->WaitForReply(requestId);
  }
  // Joins the chunks into one status and one concatenated payload.
  JoinedReply Exchange(uint16_t messageId, Bytes payload = {}) {
    return Join(ExchangeChunks(messageId, std::move(payload)));
  }

  Ref<IVeskServiceClient> m_client;
  std::unique_ptr<Inbox> m_inbox;
  uint16_t m_lastRequestId = 0;
};

TEST_F(SimulatedDeviceTest, ServiceQueries) {
  Start();
  JoinedReply version = Exchange(Id::kVersionInfo);
  EXPECT_EQ(version.status, 0);
  // The version reply is a 4-byte number followed by NUL-terminated text, so it is at least 5
  // bytes, and more than 5 only when the text is non-empty.
  ASSERT_GE(version.payload.size(), 5u);
  EXPECT_EQ(LoadLE<uint32_t>(version.payload.data(), 0), 1030u);
  EXPECT_EQ(version.payload.back(), 0);  // the text ends with a NUL byte
  EXPECT_GT(version.payload.size(), 5u);

  // Sensor types 0 through 3 are accepted with an empty reply; type 4 is the first one rejected.
  for (uint32_t type = 0; type < 4; ++type) {
    JoinedReply status = Exchange(Id::kSensorStatus, SensorPayload(type));
    EXPECT_EQ(status.status, 0) << type;
    EXPECT_TRUE(status.payload.empty());
  }
  EXPECT_EQ(Exchange(Id::kSensorStatus, SensorPayload(4)).status, platform::MakeHResult(0x8007013C));

  JoinedReply capabilities = Exchange(Id::kCapabilities);
  // 1282 bytes hold 160 eight-byte id/value slots (1280 bytes) and a 16-bit count at byte 1280.
  ASSERT_EQ(capabilities.payload.size(), 1282u);
  ASSERT_EQ(LoadLE<uint16_t>(capabilities.payload.data(), 1280), 10);
  // The ten capabilities are ids 1 to 10 in order, each with the value 1 except id 7, which has 5.
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(LoadLE<uint32_t>(capabilities.payload.data(), 8 * i), i + 1);
    EXPECT_EQ(LoadLE<uint32_t>(capabilities.payload.data(), 8 * i + 4), i + 1 == 7 ? 5u : 1u);
  }

  JoinedReply settings = Exchange(Id::kSettings);
  ASSERT_EQ(settings.payload.size(), 1282u);
  // Settings use the same 1282-byte list form, with three entries.
  EXPECT_EQ(LoadLE<uint16_t>(settings.payload.data(), 1280), 3);

  // An unknown message id and a payload of the wrong length fail with different codes; here the
  // activity query gets 3 bytes where it needs 8.
  EXPECT_EQ(Exchange(999).status, platform::MakeHResult(0x80070032));
  EXPECT_EQ(Exchange(Id::kActivityAt, {1, 2, 3}).status, platform::hresult::kInvalidArgument);
}

TEST_F(SimulatedDeviceTest, OnlyServiceOneIsOffered) {
  Vesk::Testing::UseSimulatedDevice(Quiet());
  // Connecting with 2 gives no client, while connecting with 1 gives one.
  EXPECT_EQ(Connect(2), nullptr);
  EXPECT_NE(Connect(1), nullptr);
}

TEST_F(SimulatedDeviceTest, LongRepliesComeInChunks) {
  Vesk::Testing::SimulatedDeviceOptions options = Quiet();
  // With 1000-byte chunks, a ten-day track reply made of blocks of 3964 bytes splits into more
  // than three chunks.
  options.chunkSize = 1000;
  Start(options);
  std::vector<Received> chunks = ExchangeChunks(Id::kTrackPointsV3, RangePayload(kNow - 10 * kDay, kNow));
  ASSERT_GT(chunks.size(), 3u);
  for (size_t i = 0; i < chunks.size(); ++i) {
    // Every chunk but the last carries kMoreData and exactly 1000 bytes; the last carries 0 and
    // may be shorter.
    EXPECT_EQ(chunks[i].status, i + 1 < chunks.size() ? kMoreData : 0);
    EXPECT_LE(chunks[i].payload.size(), 1000u);
    if (i + 1 < chunks.size()) {
      EXPECT_EQ(chunks[i].payload.size(), 1000u);
    }
  }
  // A V3 track block holds (3964 - 4) / 72 = 55 records, so more than 55 records proves that at
  // least two blocks were joined correctly across chunk borders.
  EXPECT_GT(Records(Join(chunks).payload, Vesk::Wire::kTrackPointV3Block).size(), 55u);  // more than one block
}

TEST_F(SimulatedDeviceTest, TenDaysOfData) {
  Start();
  JoinedReply activity = Exchange(Id::kActivityHistory, RangePayload(kNow - 10 * kDay, kNow));
  std::vector<Bytes> changes = Records(activity.payload, Vesk::Wire::kActivityBlock);
  ASSERT_GT(changes.size(), 50u);
  // The first holds at the start of the range; all are in time order, none after now.
  EXPECT_LE(LoadLE<int64_t>(changes.front().data(), 16), kNow - 10 * kDay);
  std::set<uint64_t> flags;
  for (size_t i = 0; i < changes.size(); ++i) {
    // Offset 0 holds the 64-bit activity flags; five or more distinct values show that the
    // generated activity varies.
    flags.insert(LoadLE<uint64_t>(changes[i].data(), 0));
    if (i > 0) {
      EXPECT_LT(LoadLE<int64_t>(changes[i - 1].data(), 16), LoadLE<int64_t>(changes[i].data(), 16));
    }
    EXPECT_LE(LoadLE<int64_t>(changes[i].data(), 16), kNow);
  }
  EXPECT_GE(flags.size(), 5u);

  std::vector<Bytes> steps =
      Records(Exchange(Id::kStepCountHistory, RangePayload(kNow - 10 * kDay, kNow)).payload, Vesk::Wire::kStepBlock);
  // Step readings come every 15 minutes, 96 a day, so ten days give about 960.
  ASSERT_GT(steps.size(), 900u);
  // Offset 0 is the first count, which must end higher than it starts.
  EXPECT_GT(LoadLE<uint32_t>(steps.back().data(), 0), LoadLE<uint32_t>(steps.front().data(), 0));

  std::vector<Bytes> places = Records(Exchange(Id::kKnownPlacesV3).payload, Vesk::Wire::kPlaceV3Block);
  std::set<int32_t> kinds;
  std::set<uint32_t> ids;
  for (const Bytes& place : places) {
    // In a V3 place record the id sits at 0, the kind at 4 and a 16-bit number at 64; kinds 1 and
    // 2 are expected to have that number above 5.
    int32_t kind = LoadLE<int32_t>(place.data(), 4);
    kinds.insert(kind);
    ids.insert(LoadLE<uint32_t>(place.data(), 0));
    if (kind == 1 || kind == 2) {
      EXPECT_GT(LoadLE<uint16_t>(place.data(), 64), 5) << "home and work are visited often";
    }
  }
  // No two places may share an id.
  EXPECT_EQ(ids.size(), places.size());
  EXPECT_TRUE(kinds.count(1)) << "a home";
  EXPECT_TRUE(kinds.count(2)) << "a work place";
  EXPECT_GE(places.size(), 4u);
  // The V1 and V2 known-places messages list the same places, in the 64-byte V1 layout.
  EXPECT_EQ(Records(Exchange(Id::kKnownPlacesV1).payload, Vesk::Wire::kPlaceV1Block).size(), places.size());
  EXPECT_EQ(Records(Exchange(Id::kKnownPlacesV2).payload, Vesk::Wire::kPlaceV1Block).size(), places.size());

  EXPECT_GT(
      Records(Exchange(Id::kPlaceHistory, RangePayload(kNow - 10 * kDay, kNow)).payload, Vesk::Wire::kPlaceV3Block)
          .size(),
      20u);
}

// Each history message returns what falls in the asked range: the activity
// in effect at its start and every change inside it, step readings taken
// inside it, and visits and track points that last into it.
TEST_F(SimulatedDeviceTest, HistoriesAreFilteredByTheRange) {
  Start();
  // The range spans one day less five minutes, so its start falls between data points and the
  // first activity record must be one that began earlier.
  const int64_t start = kNow - 3 * kDay + 5 * kMinute;
  const int64_t end = kNow - 2 * kDay;

  std::vector<Bytes> changes =
      Records(Exchange(Id::kActivityHistory, RangePayload(start, end)).payload, Vesk::Wire::kActivityBlock);
  ASSERT_GE(changes.size(), 2u);
  // The first record is the activity in effect at start and may precede it; every later one is a
  // change strictly after start and no later than end.
  EXPECT_LE(LoadLE<int64_t>(changes[0].data(), 16), start);
  for (size_t i = 1; i < changes.size(); ++i) {
    int64_t t = LoadLE<int64_t>(changes[i].data(), 16);
    EXPECT_GT(t, start);
    EXPECT_LE(t, end);
  }

  std::vector<Bytes> steps =
      Records(Exchange(Id::kStepCountHistory, RangePayload(start, end)).payload, Vesk::Wire::kStepBlock);
  EXPECT_EQ(steps.size(), 96u);  // every 15 minutes of one day, less the first reading before start
  for (const Bytes& step : steps) {
    // Step readings count only when taken inside the range, both ends included.
    EXPECT_GE(LoadLE<int64_t>(step.data(), 16), start);
    EXPECT_LE(LoadLE<int64_t>(step.data(), 16), end);
  }

  // Record kinds that have a start time and a duration in seconds, with those fields' offsets in
  // each layout.
  struct Lasting {
    uint16_t messageId;
    Vesk::Wire::BlockLayout layout;
    size_t timeOffset;
    size_t durationOffset;
  } lasting[] = {
      {Id::kPlaceHistory, Vesk::Wire::kPlaceV3Block, 48, 56},
      {Id::kTrackPointsV1, Vesk::Wire::kTrackPointV1Block, 32, 40},
      {Id::kTrackPointsV2, Vesk::Wire::kTrackPointV2Block, 32, 40},
      {Id::kTrackPointsV3, Vesk::Wire::kTrackPointV3Block, 32, 40},
  };
  for (const Lasting& c : lasting) {
    // Labels any failure in this iteration with the message id.
    SCOPED_TRACE(c.messageId);
    std::vector<Bytes> all = Records(Exchange(c.messageId, RangePayload(kNow - 10 * kDay, kNow)).payload, c.layout);
    std::vector<Bytes> some = Records(Exchange(c.messageId, RangePayload(start, end)).payload, c.layout);
    ASSERT_FALSE(some.empty());
    EXPECT_LT(some.size(), all.size());
    for (const Bytes& record : some) {
      int64_t from = LoadLE<int64_t>(record.data(), c.timeOffset);
      // Durations are whole seconds scaled to ticks, e.g. 120 s becomes 1,200,000,000 ticks.
      int64_t to = from + int64_t(LoadLE<uint64_t>(record.data(), c.durationOffset)) * kSecond;
      // A record overlaps the range when it begins no later than end and ends after start, so one
      // ending exactly at start is left out.
      EXPECT_LE(from, end);
      EXPECT_GT(to, start);
    }
    // One instant: the one record that holds then.
    EXPECT_EQ(Records(Exchange(c.messageId, RangePayload(start, start)).payload, c.layout).size(), 1u);
    // An inverted range holds nothing: one empty block.
    EXPECT_EQ(Exchange(c.messageId, RangePayload(end, start)).payload.size(), c.layout.blockSize);
    // Decoding that single empty block yields no records.
    EXPECT_TRUE(Records(Exchange(c.messageId, RangePayload(end, start)).payload, c.layout).empty());
  }
}

TEST_F(SimulatedDeviceTest, SingleReadings) {
  Start();
  struct Case {
    uint16_t current;
    uint16_t at;
  } cases[] = {{Id::kActivityCurrentReading, Id::kActivityAt}, {Id::kStepCounterCurrentReading, Id::kStepCountAt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current);
    JoinedReply current = Exchange(c.current);
    EXPECT_EQ(current.status, 0);
    // Both current readings are 24 bytes, stamped within the day before kNow.
    ASSERT_EQ(current.payload.size(), 24u);
    EXPECT_LE(LoadLE<int64_t>(current.payload.data(), 16), kNow);
    EXPECT_GT(LoadLE<int64_t>(current.payload.data(), 16), kNow - kDay);

    // An "at" query returns the reading in effect at that instant, stamped at or before it but
    // within the preceding day.
    JoinedReply earlier = Exchange(c.at, TimePayload(kNow - 4 * kDay));
    ASSERT_EQ(earlier.payload.size(), 24u);
    EXPECT_LE(LoadLE<int64_t>(earlier.payload.data(), 16), kNow - 4 * kDay);
    EXPECT_GT(LoadLE<int64_t>(earlier.payload.data(), 16), kNow - 5 * kDay);

    // An instant 12 days back is rejected with an error status and no payload.
    JoinedReply tooEarly = Exchange(c.at, TimePayload(kNow - 12 * kDay));
    EXPECT_EQ(tooEarly.status, platform::MakeHResult(0x80070490));
    EXPECT_TRUE(tooEarly.payload.empty());
  }
}

TEST_F(SimulatedDeviceTest, SameSeedAndNowGiveTheSameData) {
  const std::pair<uint16_t, Bytes> queries[] = {
      {Id::kActivityHistory, RangePayload(kNow - 10 * kDay, kNow)},
      {Id::kStepCountHistory, RangePayload(kNow - 10 * kDay, kNow)},
      {Id::kKnownPlacesV3, {}},
      {Id::kPlaceHistory, RangePayload(kNow - 10 * kDay, kNow)},
      {Id::kTrackPointsV3, RangePayload(kNow - 10 * kDay, kNow)},
  };
  // Each call to Start reconfigures the device and reconnects, replacing m_client and m_inbox, so
  // all three collections run within this one test.
  auto collect = [&](uint64_t seed) {
    Vesk::Testing::SimulatedDeviceOptions options = Quiet();
    options.seed = seed;
    Start(options);
    std::vector<Bytes> replies;
    for (const auto& [id, payload] : queries) replies.push_back(Exchange(id, payload).payload);
    return replies;
  };
  std::vector<Bytes> first = collect(7);
  std::vector<Bytes> again = collect(7);
  std::vector<Bytes> other = collect(8);
  for (size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i], again[i]) << queries[i].first;
    // A different seed must change every one of the five replies, not just some of them.
    EXPECT_NE(first[i], other[i]) << queries[i].first;
  }
}

TEST_F(SimulatedDeviceTest, OlderServiceHasNoCapabilityListNorLaterForms) {
  Vesk::Testing::SimulatedDeviceOptions options = Quiet();
  options.olderService = true;
  Start(options);
  // The older mode reports version 1010 and rejects the capability list and the V2 and V3 forms
  // with the unknown-message code, while the V1 forms still succeed.
  EXPECT_EQ(LoadLE<uint32_t>(Exchange(Id::kVersionInfo).payload.data(), 0), 1010u);
  for (uint16_t id : {Id::kCapabilities, Id::kKnownPlacesV2, Id::kKnownPlacesV3}) {
    EXPECT_EQ(Exchange(id).status, platform::MakeHResult(0x80070032)) << id;
  }
  for (uint16_t id : {Id::kTrackPointsV2, Id::kTrackPointsV3}) {
    EXPECT_EQ(Exchange(id, RangePayload(kNow - kDay, kNow)).status, platform::MakeHResult(0x80070032)) << id;
  }
  EXPECT_EQ(Exchange(Id::kKnownPlacesV1).status, 0);
  EXPECT_EQ(Exchange(Id::kTrackPointsV1, RangePayload(kNow - kDay, kNow)).status, 0);
}

TEST_F(SimulatedDeviceTest, LiveActivityChangesArePushedWhileActive) {
  Vesk::Testing::SimulatedDeviceOptions options;
  // Other options keep their defaults, so this test sees freshly generated data plus the pushes.
  options.liveActivityInterval = std::chrono::milliseconds(5);
  Start(options);
  std::vector<Received> pushed;
  for (size_t n = 1;; ++n) {
    // WaitFor(n) returns the messages received so far; a list shorter than n means no nth message
    // arrived, which ends the search.
    std::vector<Received> messages = m_inbox->WaitFor(n);
    if (messages.size() < n) break;
    if (messages[n - 1].messageId == Id::kActivityReadingChanged) {
      pushed.push_back(messages[n - 1]);
      if (pushed.size() == 2) break;
    }
  }
  ASSERT_EQ(pushed.size(), 2u);
  for (const Received& message : pushed) {
    EXPECT_EQ(message.status, 0);
    // Pushes carry request id 0 and, with the clock pinned, a time stamp of exactly kNow.
    EXPECT_EQ(message.requestId, 0);
    EXPECT_EQ(message.payload.size(), 24u);
    EXPECT_EQ(LoadLE<int64_t>(message.payload.data(), 16), kNow);
  }
  // Two successive pushes must differ in their flags, so each push reports an actual change.
  EXPECT_NE(LoadLE<uint64_t>(pushed[0].payload.data(), 0), LoadLE<uint64_t>(pushed[1].payload.data(), 0));

  // The current reading is the last change, which was pushed too (its push
  // may still be on its way when the reply arrives).
  platform::Await(m_client->DeactivateAsync());
  JoinedReply current = Exchange(Id::kActivityCurrentReading);
  bool pushedToo = false;
  // The matching push may arrive after the reply, so the loop keeps waiting for further messages
  // until it finds the match or WaitFor comes back short.
  for (size_t n = 1; !pushedToo; ++n) {
    std::vector<Received> messages = m_inbox->WaitFor(n);
    if (messages.size() < n) break;
    pushedToo = messages[n - 1].messageId == Id::kActivityReadingChanged && messages[n - 1].payload == current.payload;
  }
  EXPECT_TRUE(pushedToo);
}

}  // namespace
}  // namespace VeskClientTests
