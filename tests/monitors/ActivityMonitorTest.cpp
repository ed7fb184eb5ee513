// The activity monitor's queries against the scripted service: the bytes it
// sends for messages 2001, 2002 and 2003, the readings it decodes from
// hand-written replies, and the clamping, splitting and joining of the
// history around a pinned "now".
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "MonitorTestSupport.h"
#include "monitors/ActivityMonitor.h"
#include "platform/Activation.h"
#include "platform/Async.h"
#include "platform/Collections.h"

namespace Orvel::Kinet {
namespace {

using namespace Orvel::Kinet::Testing;
using platform::Await;
using ReadingRef = Ref<IActivityMonitorReadingPublicNonVirtuals>;

// Message ids for the current reading, the reading at a given time, and the history.
constexpr uint16_t kCurrentActivityMessage = 2001;
constexpr uint16_t kActivityAtMessage = 2002;
constexpr uint16_t kActivityHistoryMessage = 2003;

// kHour and kDay are in the same ticks as kSecond and DateTime.
constexpr int64_t kHour = 3600 * kSecond;
constexpr int64_t kDay = 24 * kHour;
// A service status that the monitor passes through with its own text, "Location is disabled",
// whereas another failing status such as 0x80070005 becomes kFail.
constexpr platform::HResult kLocationDisabled = platform::MakeHResult(0x8007048F);

// Encoded by ActivityRecord as one 24-byte record.
struct WireActivity {
  uint64_t flags = 0;
  int64_t timestamp = 0;
};

// One 3844-byte block of message 2003.
Bytes ActivityBlock(uint16_t number, const std::vector<WireActivity>& activities) {
  // Layout as built here: a uint16 block number at 0, a uint16 record count at 2, then 24-byte
  // records from offset 4, with the rest zero; 4 + 160 × 24 = 3844, so at most 160 records fit.
  Bytes block(3844, 0);
  PutLE<uint16_t>(block, 0, number);
  PutLE<uint16_t>(block, 2, static_cast<uint16_t>(activities.size()));
  for (size_t i = 0; i < activities.size(); ++i) {
    Bytes record = ActivityRecord(activities[i].flags, activities[i].timestamp);
    std::memcpy(block.data() + 4 + 24 * i, record.data(), record.size());
  }
  return block;
}

ScriptedReply HistoryReply(const std::vector<WireActivity>& activities) {
  // A whole reply made of a single block numbered 1.
  return Reply(platform::hresult::kOk, ActivityBlock(1, activities));
}

// Compared with defaulted ==, and printed by PrintTo so that gtest shows mismatches readably.
struct Seen {
  Activity mode;
  int64_t timestamp;
  friend bool operator==(const Seen&, const Seen&) = default;
};

void PrintTo(const Seen& seen, std::ostream* os) {
  *os << "{" << static_cast<int>(seen.mode) << ", " << seen.timestamp << "}";
}

std::vector<Seen> SeenOf(const Ref<IVector<ReadingRef>>& readings) {
  std::vector<Seen> seen;
  for (const ReadingRef& reading : platform::ToStdVector<ReadingRef>(readings)) {
    seen.push_back({reading->Mode(), reading->Timestamp().UniversalTime});
  }
  return seen;
}

class ActivityMonitorTest : public StepCounterFixture {
 protected:
  void SetUp() override {
    StepCounterFixture::SetUp();
    m_monitor = platform::Await(ActivityMonitor::GetDefaultAsync());
    // Clears the messages sent while getting the default monitor, so each test counts only its
    // own.
    m_service->ClearSent();
  }

  // The TimeRange payloads of the messages 2003 sent so far, as {start, end}.
  std::vector<std::pair<int64_t, int64_t>> AskedRanges() const {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (const SentMessage& message : SentWithId(kActivityHistoryMessage)) {
      // Each history request carries a 16-byte payload, with the start at offset 0 and the end at
      // offset 8.
      EXPECT_EQ(message.payload.size(), 16u);
      ranges.emplace_back(GetI64(message.payload, 0), GetI64(message.payload, 8));
    }
    return ranges;
  }

  Ref<IActivityMonitor> m_monitor;
};

// --- Current reading and reading at a time ---------------------------------

TEST_F(ActivityMonitorTest, SingleRecordRepliesDecodeFlagsAndTimeStamp) {
  // 0x10 is classified as Activity4; the time stamp is taken as it stands.
  m_service->SetReply(kCurrentActivityMessage,
                      Reply(platform::hresult::kOk, ActivityRecord(0x10, kWholeSecond + 1'234'567)));
  // Flags 0x1000 decode to Activity2048, and a negative time stamp of -5 comes through unchanged.
  m_service->SetReply(kActivityAtMessage, Reply(platform::hresult::kOk, ActivityRecord(0x1000, -5)));

  ReadingRef current = Await(m_monitor->GetCurrentReadingAsync());
  ASSERT_TRUE(current);
  EXPECT_EQ(current->Mode(), Activity::Activity4);
  EXPECT_EQ(current->Timestamp().UniversalTime, kWholeSecond + 1'234'567);
  std::vector<SentMessage> sent = SentWithId(kCurrentActivityMessage);
  ASSERT_EQ(sent.size(), 1u);
  // Message 2001 carries no payload at all.
  EXPECT_TRUE(sent[0].payload.empty());

  ReadingRef at = Await(m_monitor->GetActivityAtAsync(DateTime{-5}));
  ASSERT_TRUE(at);
  EXPECT_EQ(at->Mode(), Activity::Activity2048);
  EXPECT_EQ(at->Timestamp().UniversalTime, -5);
}

TEST_F(ActivityMonitorTest, ReadingAtSendsTheTimeUnchanged) {
  m_service->SetReply(kActivityAtMessage, Reply(kNotFound));
  // Unlike the history query, this query sends the time as given, even for -1 and INT64_MIN, as 8
  // bytes; a kNotFound reply yields a null reading.
  for (int64_t time : {kNow - 1'234'567, kNow + kDay, int64_t{-1}, INT64_MIN}) {
    SCOPED_TRACE(time);
    m_service->ClearSent();
    EXPECT_FALSE(Await(m_monitor->GetActivityAtAsync(DateTime{time})));
    std::vector<SentMessage> sent = SentWithId(kActivityAtMessage);
    ASSERT_EQ(sent.size(), 1u);
    Bytes expected;
    PutLE<int64_t>(expected, 0, time);
    EXPECT_EQ(sent[0].payload, expected);
  }
}

TEST_F(ActivityMonitorTest, SingleRecordRepliesOfBothMessages) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    bool isNull;
    platform::HResult failure;
    const char* message;
  };
  // kNotFound yields a null reading, not a failure. Zero or 23 bytes yield kInvalidData,
  // kLocationDisabled comes through with its text, and other statuses become kFail with no text.
  // The 0 failure in the first case is never read.
  const Case cases[] = {
      {"not found", Reply(kNotFound), true, 0, ""},
      {"no bytes", Reply(platform::hresult::kOk), false, kInvalidData, ""},
      {"23 bytes", Reply(platform::hresult::kOk, Bytes(23, 0x11)), false, kInvalidData, ""},
      {"service status", Reply(kLocationDisabled), false, kLocationDisabled, "Location is disabled"},
      {"unknown status", Reply(platform::MakeHResult(0x80070005)), false, platform::hresult::kFail, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_service->SetReply(kCurrentActivityMessage, c.reply);
    m_service->SetReply(kActivityAtMessage, c.reply);
    for (auto operation :
         {m_monitor->GetCurrentReadingAsync(), m_monitor->GetActivityAtAsync(DateTime{kNow - kHour})}) {
      if (c.isNull) {
        EXPECT_FALSE(Await(operation));
      } else {
        EXPECT_FAILS_WITH(operation, c.failure, c.message);
      }
    }
  }
}

// --- History: clamping and splitting ---------------------------------------

TEST_F(ActivityMonitorTest, HistoryAsksForTheClampedPeriodInOneOrTwoRanges) {
  struct Case {
    const char* name;
    int64_t start;
    int64_t span;
    std::vector<std::pair<int64_t, int64_t>> ranges;
  };
  // The window is [kNow - 10 days, kNow]. For example, 12 days ago for 4 days clamps to [now - 10
  // d, now - 8 d], which is shorter than 6 days and so one range. Six days or more split at the
  // midpoint using whole halves: for 6 d + 1 the half is 3 d, so the second range ends at start +
  // 6 d.
  const int64_t weekAgo = kNow - 7 * kDay;
  const Case cases[] = {
      {"12 days ago for 4 days", kNow - 12 * kDay, 4 * kDay, {{kNow - 10 * kDay, kNow - 8 * kDay}}},
      {"span 0", kNow - kDay, 0, {{kNow - kDay, kNow - kDay}}},
      {"end in the future", kNow - kHour, 2 * kHour, {{kNow - kHour, kNow}}},
      {"one tick less than 6 days", weekAgo, 6 * kDay - 1, {{weekAgo, weekAgo + 6 * kDay - 1}}},
      {"exactly 6 days", weekAgo, 6 * kDay, {{weekAgo, weekAgo + 3 * kDay}, {weekAgo + 3 * kDay, weekAgo + 6 * kDay}}},
      // An odd length: the second half ends one tick before the end.
      {"6 days and a tick",
       weekAgo,
       6 * kDay + 1,
       {{weekAgo, weekAgo + 3 * kDay}, {weekAgo + 3 * kDay, weekAgo + 6 * kDay}}},
      {"the whole window", kNow - 10 * kDay, 10 * kDay, {{kNow - 10 * kDay, kNow - 5 * kDay}, {kNow - 5 * kDay, kNow}}},
      {"beyond both ends", kNow - 20 * kDay, 30 * kDay, {{kNow - 10 * kDay, kNow - 5 * kDay}, {kNow - 5 * kDay, kNow}}},
  };
  // Every request gets an empty block, so each result is empty and only the requested ranges are
  // compared.
  m_service->SetReply(kActivityHistoryMessage, HistoryReply({}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_service->ClearSent();
    EXPECT_EQ(Await(m_monitor->GetActivityHistoryAsync(DateTime{c.start}, TimeSpan{c.span}))->Size(), 0u);
    EXPECT_EQ(AskedRanges(), c.ranges);
  }
}

TEST_F(ActivityMonitorTest, HistoryWithNothingLeftAfterClampingFailsBeforeAnyRequest) {
  struct Case {
    const char* name;
    int64_t start;
    int64_t span;
  };
  const Case cases[] = {
      {"20 days ago for a day", kNow - 20 * kDay, kDay},
      {"starting an hour from now", kNow + kHour, kHour},
      {"negative span", kNow - kHour, -2 * kHour},
      // Compared as unsigned, a start before 1601 lies after every end.
      {"start before 1601", -1, kDay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FAILS_WITH(m_monitor->GetActivityHistoryAsync(DateTime{c.start}, TimeSpan{c.span}),
                      platform::hresult::kInvalidArgument, "Invalid input parameter(s)");
  }
  // Sent is not cleared inside the loop, so this checks that none of the cases sent anything.
  EXPECT_TRUE(m_service->Sent().empty());
}

// --- History: joining the halves ---------------------------------------------

TEST_F(ActivityMonitorTest, HalvesAreJoinedInOrderWithTheBoundaryReadingListedOnce) {
  // t is where the two halves of the 10-day window meet. When the first half's last reading and
  // the second half's first reading have the same decoded mode and time stamp, the second one is
  // dropped.
  const int64_t t = kNow - 5 * kDay;
  struct Case {
    const char* name;
    std::vector<Bytes> firstReply;  // blocks
    std::vector<WireActivity> secondReply;
    std::vector<Seen> expected;
  };
  const Case cases[] = {
      {"same mode and time stamp",
       {ActivityBlock(1, {{0x4, t - 2}, {0x8, t}})},
       {{0x8, t}, {0x20, t + 1}},
       {{Activity::Activity4, t - 2}, {Activity::Activity8, t}, {Activity::Activity32, t + 1}}},
      // Modes are compared, not flags: 0x40 and 0x20 are both Activity32.
      {"same mode from other flags", {ActivityBlock(1, {{0x40, t}})}, {{0x20, t}}, {{Activity::Activity32, t}}},
      {"other mode", {ActivityBlock(1, {{0x4, t}})}, {{0x8, t}}, {{Activity::Activity4, t}, {Activity::Activity8, t}}},
      {"other time stamp",
       {ActivityBlock(1, {{0x4, t}})},
       {{0x4, t + 1}},
       {{Activity::Activity4, t}, {Activity::Activity4, t + 1}}},
      {"first half empty",
       {ActivityBlock(1, {})},
       {{0x4, t}, {0x4, t}},
       {{Activity::Activity4, t}, {Activity::Activity4, t}}},
      // Only the first reading of the second half is compared.
      {"repeat later in the second half",
       {ActivityBlock(1, {{0x4, t}})},
       {{0x4, t}, {0x4, t}},
       {{Activity::Activity4, t}, {Activity::Activity4, t}}},
      {"first half in two blocks",
       {ActivityBlock(1, {{0x200, t - 3}}), ActivityBlock(2, {{0x400, t - 1}})},
       {{0x400, t - 1}, {0x800, t}},
       {{Activity::Activity512, t - 3}, {Activity::Activity1024, t - 1}, {Activity::Activity2048, t}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes first;
    // The blocks are concatenated into one reply payload; with blocks numbered 1 and 2, the last
    // reading of block 2 is the one that gets compared.
    for (const Bytes& block : c.firstReply) first.insert(first.end(), block.begin(), block.end());
    // Queued replies answer in order, the first to the earlier half and the second to the later
    // half.
    m_service->QueueReply(kActivityHistoryMessage, Reply(platform::hresult::kOk, first));
    m_service->QueueReply(kActivityHistoryMessage, HistoryReply(c.secondReply));
    EXPECT_EQ(SeenOf(Await(m_monitor->GetActivityHistoryAsync(DateTime{kNow - 10 * kDay}, TimeSpan{10 * kDay}))),
              c.expected);
  }
}

TEST_F(ActivityMonitorTest, OneRangeKeepsEveryReading) {
  // With a single range there is no boundary, so both identical readings are kept.
  m_service->SetReply(kActivityHistoryMessage, HistoryReply({{0x4, kNow - 2}, {0x4, kNow - 2}}));
  EXPECT_EQ(SeenOf(Await(m_monitor->GetActivityHistoryAsync(DateTime{kNow - kDay}, TimeSpan{kDay}))),
            (std::vector<Seen>{{Activity::Activity4, kNow - 2}, {Activity::Activity4, kNow - 2}}));
}

TEST_F(ActivityMonitorTest, HistoryFailures) {
  // A second block numbered 1 instead of 2, which the table expects to fail with
  // kFailedToQueryData.
  Bytes twoBlocksBothNumberedOne = Join({ActivityBlock(1, {{0x4, kNow}}), ActivityBlock(1, {})});
  struct Case {
    const char* name;
    std::vector<ScriptedReply> replies;  // to the first range, then the second
    size_t requests;
    platform::HResult failure;
    const char* message;
  };
  // Unlike the single-reading queries, kNotFound here becomes kFail, and 3843 bytes, one short of
  // a block, give kFail while no bytes give kInvalidData.
  const Case cases[] = {
      {"not found has no case of its own", {Reply(kNotFound)}, 1, platform::hresult::kFail, ""},
      {"service status", {Reply(kLocationDisabled)}, 1, kLocationDisabled, "Location is disabled"},
      {"no bytes", {Reply(platform::hresult::kOk)}, 1, kInvalidData, ""},
      {"shorter than a block", {Reply(platform::hresult::kOk, Bytes(3843, 0))}, 1, platform::hresult::kFail, ""},
      {"last block misnumbered",
       {Reply(platform::hresult::kOk, twoBlocksBothNumberedOne)},
       1,
       kFailedToQueryData,
       "Failed to query data"},
      // The second half's failure discards the readings of the first.
      {"second half fails", {HistoryReply({{0x4, kNow - kDay}}), Reply(kNotFound)}, 2, platform::hresult::kFail, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_service->ClearSent();
    for (const ScriptedReply& reply : c.replies) m_service->QueueReply(kActivityHistoryMessage, reply);
    EXPECT_FAILS_WITH(m_monitor->GetActivityHistoryAsync(DateTime{kNow - 10 * kDay}, TimeSpan{10 * kDay}), c.failure,
                      c.message);
    // A failed first half stops the query before the second request is sent; a failed second half
    // fails the whole query after two requests.
    EXPECT_EQ(AskedRanges().size(), c.requests);
  }
}

// --- Frame values --------------------------------------------------------------

TEST_F(ActivityMonitorTest, EveryAsynchronousMemberWritesItsInformationEvent) {
  // The monitor used here was obtained in SetUp, before capture began. The history query fails and
  // the others return null, yet each of the five asynchronous members still writes its event. The
  // event accessors below write none.
  TracedTexts events;
  m_service->SetDefaultReply(Reply(kNotFound));
  Await(ActivityMonitor::GetDefaultAsync());
  Await(ActivityMonitor::IsSupportedAsync());
  Await(m_monitor->GetCurrentReadingAsync());
  FailureOf(m_monitor->GetActivityHistoryAsync(DateTime{kNow - kDay}, TimeSpan{kDay}));
  Await(m_monitor->GetActivityAtAsync(DateTime{kNow}));
  m_monitor->ReadingChangedEnabled(true);
  m_monitor->ReadingChangedEnabled();
  // Registers a handler and removes it at once with the returned token.
  m_monitor->ReadingChanged(m_monitor->ReadingChanged([](const auto&, const auto&) {}));

  EXPECT_EQ(events.Info(), (std::vector<std::u16string>{
                               u"ActivityMonitor::GetDefaultAsync()",
                               u"ActivityMonitor::IsSupportedAsync()",
                               u"ActivityMonitor::GetCurrentReadingAsync()",
                               u"ActivityMonitor::GetActivityHistoryAsync()",
                               u"ActivityMonitor::GetActivityAtAsync()",
                           }));
}

TEST_F(ActivityMonitorTest, FactoryAndSensorValues) {
  Ref<platform::IActivationFactory> factory = MakeActivityMonitorFactory();
  EXPECT_EQ(factory->GetRuntimeClassName(), platform::String(u"Orvel.Kinet.__ActivityMonitorActivationFactory"));
  // The factory exposes the statics but cannot construct a monitor: ActivateInstance throws
  // kNotImplemented.
  try {
    factory->ActivateInstance();
    ADD_FAILURE() << "a monitor was constructed";
  } catch (const platform::HResultError& error) {
    EXPECT_EQ(error.Code(), platform::hresult::kNotImplemented);
  }
  auto statics = platform::As<IActivityMonitorStatics>(factory);
  EXPECT_EQ(Await(statics->GetDefaultAsync()), m_monitor);
  EXPECT_EQ(m_monitor->GetRuntimeClassName(), platform::String(kActivityMonitorClass));
  EXPECT_EQ(platform::As<ISensor>(m_monitor)->Type(), SensorType::ActivityMonitor);

  // The sensor check asks for sensor type 0.
  m_service->ClearSent();
  // Activation sends exactly one sensor-status check, with a 4-byte payload.
  Await(platform::As<ISensor>(m_monitor)->ActivateAsync());
  std::vector<SentMessage> checks = SentWithId(kSensorStatusMessage);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].payload, (Bytes{0, 0, 0, 0}));
}

}  // namespace
}  // namespace Orvel::Kinet
