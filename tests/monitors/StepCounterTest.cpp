// The step counter against the scripted service: the bytes it sends for
// messages 1001, 1002 and 1003, the readings it decodes from hand-written
// replies, its time arithmetic around a pinned "now", and the rules of the
// step count over a range.
#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#include "MonitorTestSupport.h"
#include "monitors/StepCounter.h"
#include "platform/Async.h"
#include "platform/Collections.h"
#include "veskclient/testing/SimulatedDevice.h"

namespace Orvel::Kinet {
namespace {

using namespace Orvel::Kinet::Testing;
using platform::Await;
using ReadingRef = Ref<IStepCounterReadingPublicNonVirtuals>;

// Ticks of 10,000,000 per second: below, 9,999,999 ticks still count as under a second. A minute
// is therefore 600,000,000 ticks.
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;
// These statuses come back with their own texts, as the failure tables expect.
constexpr platform::HResult kLocationDisabled = platform::MakeHResult(0x8007048F);
constexpr platform::HResult kSensorDeactivated = platform::MakeHResult(0x8007048C);

// The five values read back from a reading: the counts as given, and the durations and time stamp
// in ticks.
struct Step {
  uint32_t firstCount;
  int64_t firstDuration;
  uint32_t secondCount;
  int64_t secondDuration;
  int64_t timestamp;
};

Step Read(const ReadingRef& reading) {
  return {reading->FirstStepCount(), reading->FirstStepDuration().Duration, reading->SecondStepCount(),
          reading->SecondStepDuration().Duration, reading->Timestamp().UniversalTime};
}

void ExpectStep(const ReadingRef& reading, const Step& expected) {
  // An ASSERT inside a helper ends only the helper; the calling test goes on.
  ASSERT_TRUE(reading);
  Step actual = Read(reading);
  EXPECT_EQ(actual.firstCount, expected.firstCount);
  EXPECT_EQ(actual.firstDuration, expected.firstDuration);
  EXPECT_EQ(actual.secondCount, expected.secondCount);
  EXPECT_EQ(actual.secondDuration, expected.secondDuration);
  EXPECT_EQ(actual.timestamp, expected.timestamp);
}

class StepCounterTest : public StepCounterFixture {
 protected:
  void SetUp() override {
    StepCounterFixture::SetUp();
    m_monitor = GetDefault();
    // Clears the traffic of creating the monitor, so each test counts only its own messages.
    m_service->ClearSent();
  }

  // The 8-byte payloads of the messages 1002 sent so far, as times.
  std::vector<int64_t> AskedTimes() const {
    std::vector<int64_t> times;
    for (const SentMessage& message : SentWithId(kReadingAtMessage)) {
      // Each 1002 carries exactly one 8-byte time; any other size records a failure.
      EXPECT_EQ(message.payload.size(), 8u);
      times.push_back(GetI64(message.payload, 0));
    }
    return times;
  }

  Ref<IStepCounter> m_monitor;
};

// --- Current reading and reading at a time -------------------------------

TEST_F(StepCounterTest, CurrentReadingDecodesTheRecordAndKeepsItsTimeStamp) {
  // A firstSeconds of 2^32 - 1 shows that the seconds are widened before they are multiplied:
  // 4,294,967,295 x 10,000,000 = 42,949,672,950,000,000 ticks, with no 32-bit wrap. The time stamp
  // is half a second past a whole second.
  m_service->SetReply(kCurrentReadingMessage, StepReply({.firstCount = 1234,
                                                         .secondCount = 56,
                                                         .secondSeconds = 78,
                                                         .firstSeconds = 4'294'967'295u,
                                                         .timestamp = kWholeSecond + 5'000'000}));

  ReadingRef reading = Await(m_monitor->GetCurrentReadingAsync());

  // The current reading keeps the half second in its time stamp.
  ExpectStep(reading, {1234, 42'949'672'950'000'000, 56, 780'000'000, kWholeSecond + 5'000'000});
  std::vector<SentMessage> sent = SentWithId(kCurrentReadingMessage);
  ASSERT_EQ(sent.size(), 1u);
  // Message 1001 carries an empty payload.
  EXPECT_TRUE(sent[0].payload.empty());
}

TEST_F(StepCounterTest, SingleRecordRepliesOfBothMessages) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    bool isNull;
    platform::HResult failure;
    const char* message;
  };
  // Both single-reading messages follow the same rules. Not found, under either status, gives
  // null. A successful reply of 0 or 23 bytes fails with kInvalidData. Other statuses pass through
  // with their texts.
  const Case cases[] = {
      {"not found", Reply(kNotFound), true, 0, ""},
      {"not found, other facility", Reply(platform::MakeHResult(0x80040490)), true, 0, ""},
      {"no bytes", Reply(platform::hresult::kOk), false, kInvalidData, ""},
      {"23 bytes", Reply(platform::hresult::kOk, Bytes(23, 0x11)), false, kInvalidData, ""},
      {"service status", Reply(kLocationDisabled), false, kLocationDisabled, "Location is disabled"},
      {"inactive client", Reply(kSensorDeactivated), false, kSensorDeactivated, "Sensor deactivated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_service->SetReply(kCurrentReadingMessage, c.reply);
    m_service->SetReply(kReadingAtMessage, c.reply);
    for (auto operation :
         {m_monitor->GetCurrentReadingAsync(), m_monitor->GetStepCountAtAsync(DateTime{kNow - 10 * kSecond})}) {
      if (c.isNull) {
        EXPECT_FALSE(Await(operation));
      } else {
        EXPECT_FAILS_WITH(operation, c.failure, c.message);
      }
    }
  }
}

TEST_F(StepCounterTest, ReadingAtATimeWithinTheLastSecondIsTheCurrentReading) {
  struct Case {
    int64_t time;
    uint16_t message;
  };
  // The current-reading window is (kNow - 1 s, kNow]. Times kNow and kNow - 9,999,999 use 1001.
  // Exactly one second back, or any future time, uses 1002.
  const Case cases[] = {
      {kNow, kCurrentReadingMessage},         {kNow - 9'999'999, kCurrentReadingMessage},
      {kNow - 10'000'000, kReadingAtMessage}, {kNow + 1, kReadingAtMessage},
      {kNow + kHour, kReadingAtMessage},
  };
  const int64_t received = kWholeSecond - 5'000'000;  // half a second before kWholeSecond
  m_service->SetReply(kCurrentReadingMessage, StepReply({.firstCount = 1, .timestamp = received}));
  m_service->SetReply(kReadingAtMessage, StepReply({.firstCount = 2, .timestamp = received}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time - kNow);
    m_service->ClearSent();
    ReadingRef reading = Await(m_monitor->GetStepCountAtAsync(DateTime{c.time}));
    EXPECT_EQ(StepMessagesSent(), std::vector<uint16_t>{c.message});
    // Only message 1002 cuts the time stamp to its whole second.
    ASSERT_TRUE(reading);
    // With 1002, received = kWholeSecond - 5,000,000 is cut to its whole second, kWholeSecond -
    // 10,000,000.
    EXPECT_EQ(reading->Timestamp().UniversalTime,
              c.message == kCurrentReadingMessage ? received : kWholeSecond - kSecond);
  }
}

TEST_F(StepCounterTest, ReadingAtATimeAsksForThe999MillisecondPointAndCutsTheReplyToItsSecond) {
  struct Case {
    int64_t time;
    int64_t asked;
    int64_t replyTimestamp;
    int64_t timestamp;
  };
  // The asked time is the given time cut to its second plus 9,990,000 ticks (999 ms). For example,
  // kWholeSecond - kHour becomes kWholeSecond - kHour + 9,990,000. The reply's time stamp is then
  // cut to its own second.
  const Case cases[] = {
      {kWholeSecond - kHour, kWholeSecond - kHour + 9'990'000, kWholeSecond - kHour + 5'000'000, kWholeSecond - kHour},
      // 999.5 ms into the second: the asked point lies before the time.
      {kWholeSecond - kHour + 9'995'000, kWholeSecond - kHour + 9'990'000, kWholeSecond - kHour, kWholeSecond - kHour},
      // Before 1601: the remainder keeps the sign of the time; the cut of the
      // reply's time stamp takes it from the unsigned value.
      {-1, 9'990'000, -1, -9'551'616},
      {-kSecond - 1, -kSecond + 9'990'000, -kSecond, -kSecond - 9'551'616},
  };
  // Worked example: -1 % 10,000,000 is -1, so -1 cuts to 0 and is asked as 9,990,000. The reply
  // -1, read as 2^64 - 1, has remainder 9,551,615, giving -1 - 9,551,615 = -9,551,616.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    m_service->ClearSent();
    m_service->SetReply(kReadingAtMessage, StepReply({.firstCount = 7, .timestamp = c.replyTimestamp}));
    ReadingRef reading = Await(m_monitor->GetStepCountAtAsync(DateTime{c.time}));
    // Exactly one 1002 goes out per query.
    EXPECT_EQ(AskedTimes(), std::vector<int64_t>{c.asked});
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->Timestamp().UniversalTime, c.timestamp);
  }
}

// --- History --------------------------------------------------------------

TEST_F(StepCounterTest, HistorySendsThe999MillisecondPointsOfStartAndEnd) {
  struct Case {
    int64_t start;
    int64_t span;
    int64_t sentStart;
    int64_t sentEnd;
  };
  // The end is start + span, and then both the start and the end are cut to their second and given
  // 9,990,000. For example, kWholeSecond + 1234 + kHour + 9,000,000 cuts to kWholeSecond + kHour.
  const Case cases[] = {
      {kWholeSecond + 1234, 0, kWholeSecond + 9'990'000, kWholeSecond + 9'990'000},
      {kWholeSecond + 1234, kHour + 9'000'000, kWholeSecond + 9'990'000, kWholeSecond + kHour + 9'990'000},
      // A negative span is sent as it comes.
      {kWholeSecond, -kHour, kWholeSecond + 9'990'000, kWholeSecond - kHour + 9'990'000},
      // Start before 1601: the start's remainder keeps the sign, the end's is
      // taken from the unsigned value ((2^64 - 1) mod 10^7 = 9,551,615).
      {-1, 0, 9'990'000, 438'384},
  };
  // One non-empty block, so no fallback reading is sent. For the last case, the end -1 cuts to -1
  // - 9,551,615 = -9,551,616, and adding 9,990,000 gives 438,384.
  m_service->SetReply(kHistoryMessage, Reply(platform::hresult::kOk, StepBlock(1, {{.firstCount = 1}})));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    m_service->ClearSent();
    // The result is not checked; only the payload matters here.
    Await(m_monitor->GetStepCountHistoryAsync(DateTime{c.start}, TimeSpan{c.span}));
    std::vector<SentMessage> sent = SentWithId(kHistoryMessage);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].payload.size(), 16u);
    EXPECT_EQ(GetI64(sent[0].payload, 0), c.sentStart);
    EXPECT_EQ(GetI64(sent[0].payload, 8), c.sentEnd);
  }
}

TEST_F(StepCounterTest, HistoryReadsEveryWholeBlockInOrderAndCutsTimeStamps) {
  // t lies a whole hour before a whole second, so t is itself a whole second.
  const int64_t t = kWholeSecond - kHour;
  // Durations come from the seconds times kSecond. The time stamps t + 0.5 s and t + 2 min +
  // 9,999,999 are both cut back to their whole second.
  ScriptedReply reply = Reply(
      platform::hresult::kOk,
      Join(
          {StepBlock(
               1,
               {{.firstCount = 10, .secondCount = 1, .secondSeconds = 2, .firstSeconds = 3, .timestamp = t + 5'000'000},
                {.firstCount = 20, .timestamp = t + kMinute}}),
           StepBlock(2, {{.firstCount = 30, .timestamp = t + 2 * kMinute + 9'999'999}}), Bytes(100, 0xEE)}));
  // Chunks of 1000, 4000 and 2788 bytes, 7788 in all: two 3844-byte blocks and a 100-byte tail.
  // The chunk edges fall inside blocks, and the tail is ignored.
  reply.chunkSizes = {1000, 4000, 3844 * 2 + 100 - 5000};
  m_service->SetReply(kHistoryMessage, reply);

  auto readings =
      platform::ToStdVector<ReadingRef>(Await(m_monitor->GetStepCountHistoryAsync(DateTime{t}, TimeSpan{kHour})));

  ASSERT_EQ(readings.size(), 3u);
  ExpectStep(readings[0], {10, 3 * kSecond, 1, 2 * kSecond, t});
  ExpectStep(readings[1], {20, 0, 0, 0, t + kMinute});
  ExpectStep(readings[2], {30, 0, 0, 0, t + 2 * kMinute});
  // A non-empty history sends no fallback reading.
  EXPECT_EQ(StepMessagesSent(), std::vector<uint16_t>{kHistoryMessage});
}

TEST_F(StepCounterTest, HistoryFailures) {
  Bytes twoBlocksBothNumberedOne = Join({StepBlock(1, {{.firstCount = 1}}), StepBlock(1, {{.firstCount = 2}})});
  struct Case {
    const char* name;
    ScriptedReply reply;
    platform::HResult failure;
    const char* message;
  };
  // Unlike the single readings, not found fails the history with kFail. A reply of 3843 bytes is
  // one byte short of a block. Two blocks both numbered 1 fail, because the last number must equal
  // the count of 2.
  const Case cases[] = {
      {"shorter than a block", Reply(platform::hresult::kOk, Bytes(3843, 0)), platform::hresult::kFail, ""},
      {"last block misnumbered", Reply(platform::hresult::kOk, twoBlocksBothNumberedOne), kFailedToQueryData,
       "Failed to query data"},
      {"not found has no case of its own", Reply(kNotFound), platform::hresult::kFail, ""},
      {"no bytes", Reply(platform::hresult::kOk), kInvalidData, ""},
      {"inactive client", Reply(kSensorDeactivated), kSensorDeactivated, "Sensor deactivated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_service->ClearSent();
    m_service->SetReply(kHistoryMessage, c.reply);
    EXPECT_FAILS_WITH(m_monitor->GetStepCountHistoryAsync(DateTime{kNow - kHour}, TimeSpan{kHour}), c.failure,
                      c.message);
    // A failed history asks for no fallback reading.
    EXPECT_EQ(StepMessagesSent(), std::vector<uint16_t>{kHistoryMessage});
  }
}

TEST_F(StepCounterTest, EmptyHistoryFallsBackToTheReadingAtStart) {
  struct Case {
    const char* name;
    ScriptedReply fallback;
    bool listsReading;
  };
  // The fallback's time stamp, kWholeSecond - kHour + 1, is cut to kWholeSecond - kHour.
  const Case cases[] = {
      {"reading", StepReply({.firstCount = 42, .timestamp = kWholeSecond - kHour + 1}), true},
      {"no reading", Reply(kNotFound), false},
      {"failure is dropped", Reply(kLocationDisabled), false},
  };
  const int64_t start = kWholeSecond - kHour + 1234;
  // One block holding zero records: an empty history, which triggers the fallback reading.
  m_service->SetReply(kHistoryMessage, Reply(platform::hresult::kOk, StepBlock(1, {})));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_service->ClearSent();
    m_service->SetReply(kReadingAtMessage, c.fallback);

    auto readings = platform::ToStdVector<ReadingRef>(
        Await(m_monitor->GetStepCountHistoryAsync(DateTime{start}, TimeSpan{kMinute})));

    // First the history, then one reading for the start.
    EXPECT_EQ(StepMessagesSent(), (std::vector<uint16_t>{kHistoryMessage, kReadingAtMessage}));
    // The fallback asks for the start itself, not the range's rounded start.
    EXPECT_EQ(AskedTimes(), std::vector<int64_t>{kWholeSecond - kHour + 9'990'000});
    if (c.listsReading) {
      ASSERT_EQ(readings.size(), 1u);
      ExpectStep(readings[0], {42, 0, 0, 0, kWholeSecond - kHour});
    } else {
      // Not found and a failure both leave the list empty: the fallback's failure never reaches
      // the caller.
      EXPECT_TRUE(readings.empty());
    }
  }
}

// --- Step count over a range ----------------------------------------------

class StepCountForRangeTest : public StepCounterTest {
 protected:
  Ref<IStepCountPublicNonVirtuals> Range(int64_t start, int64_t span) {
    // The result is null when either endpoint reading is absent, as the tests below show.
    return Await(m_monitor->GetStepCountForRangeAsync(DateTime{start}, TimeSpan{span}));
  }
};

// The capability record is cached for the life of the process, so every
// minimum-span case runs in a test (a process) of its own.
class MinimumSpanTest : public StepCounterFixture,
                        public ::testing::WithParamInterface<std::tuple<std::optional<uint32_t>, int64_t, bool>> {};

TEST_P(MinimumSpanTest, SpanBelowTheMinimumFailsUnlessTheEndIsRecent) {
  const auto& [minimumMinutes, span, accepted] = GetParam();
  Ref<IStepCounter> monitor = GetDefault();
  if (minimumMinutes) {
    // The pair {7, minutes} gives the minimum span in minutes.
    m_service->SetReply(kCapabilitiesMessage, CapabilitiesReply({{7, *minimumMinutes}}));
  } else {
    // A failing version query leaves no capability record.
    m_service->QueueReply(kVersionMessage, Reply(platform::hresult::kFail));
  }
  m_service->SetReply(kReadingAtMessage, StepReply({.firstCount = 5}));
  m_service->ClearSent();

  // The end lies an hour before now: not recent.
  auto operation = monitor->GetStepCountForRangeAsync(DateTime{kNow - kHour - span}, TimeSpan{span});
  if (accepted) {
    EXPECT_TRUE(Await(operation));
    // When accepted, the range reads the start and the end. Both use 1002, since the end is an
    // hour old.
    EXPECT_EQ(StepMessagesSent(), (std::vector<uint16_t>{kReadingAtMessage, kReadingAtMessage}));
  } else {
    EXPECT_FAILS_WITH(operation, platform::hresult::kInvalidArgument, "Invalid input parameter(s)");
    // A rejected span fails before any step message is sent.
    EXPECT_TRUE(StepMessagesSent().empty());
  }
  // After a successful version query the record is fetched once. After a failed version query it
  // is never asked for.
  EXPECT_EQ(SentWithId(kCapabilitiesMessage).size(), minimumMinutes ? 1u : 0u);
}

// Without a record the minimum is 5 minutes: exactly 5 minutes passes, and one tick less fails. A
// 10-minute record rejects 5 minutes. A 0 minimum passes span 0 but not -1. 71,582,789 x 60 =
// 4,294,967,340, which less 2^32 is 44.
INSTANTIATE_TEST_SUITE_P(Capabilities, MinimumSpanTest,
                         ::testing::Values(std::make_tuple(std::optional<uint32_t>(), 5 * 60 * kSecond, true),
                                           std::make_tuple(std::optional<uint32_t>(), 5 * 60 * kSecond - 1, false),
                                           std::make_tuple(std::optional<uint32_t>(10), 5 * 60 * kSecond, false),
                                           std::make_tuple(std::optional<uint32_t>(10), 10 * 60 * kSecond, true),
                                           std::make_tuple(std::optional<uint32_t>(0), int64_t{0}, true),
                                           std::make_tuple(std::optional<uint32_t>(0), int64_t{-1}, false),
                                           // 71,582,789 minutes x 60 wraps in 32 bits to 44 seconds.
                                           std::make_tuple(std::optional<uint32_t>(71'582'789), 44 * kSecond, true),
                                           std::make_tuple(std::optional<uint32_t>(71'582'789), 44 * kSecond - 1,
                                                           false)));

TEST_F(StepCountForRangeTest, RecentEndAcceptsAnySpanAndIsReadAsTheCurrentReading) {
  struct Case {
    const char* name;
    int64_t start;
    int64_t span;
    std::vector<uint16_t> messages;
  };
  // When the end is recent, any span passes, and each endpoint inside the last second is read with
  // 1001. The one-tick range ends at kNow. The negative span starts in the future, so it is read
  // with 1002. The last range ends at kNow - 9,999,999, just inside the window.
  const Case cases[] = {
      {"one tick", kNow - 1, 1, {kCurrentReadingMessage, kCurrentReadingMessage}},
      {"negative span", kNow + 10 * kSecond, -10 * kSecond, {kReadingAtMessage, kCurrentReadingMessage}},
      {"end at the window's edge", kNow - kMinute, kMinute - 9'999'999, {kReadingAtMessage, kCurrentReadingMessage}},
  };
  m_service->SetReply(kCurrentReadingMessage, StepReply({.firstCount = 9}));
  m_service->SetReply(kReadingAtMessage, StepReply({.firstCount = 4}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_service->ClearSent();
    // A span one tick long passes, because the end is recent.
    EXPECT_TRUE(Range(c.start, c.span));
    EXPECT_EQ(StepMessagesSent(), c.messages);
  }
}

TEST_F(StepCountForRangeTest, FutureEndIsNotRecent) {
  m_service->SetReply(kReadingAtMessage, StepReply({.firstCount = 4}));

  // A start at kNow plus a minute's span puts the end in the future, which does not count as
  // recent. A minute falls short of the minimum, so the call fails before any message is sent.
  EXPECT_FAILS_WITH(m_monitor->GetStepCountForRangeAsync(DateTime{kNow}, TimeSpan{kMinute}),
                    platform::hresult::kInvalidArgument, "Invalid input parameter(s)");
  EXPECT_TRUE(StepMessagesSent().empty());

  // Ten minutes passes. Both ends go out as 1002, since a future end is not recent.
  EXPECT_TRUE(Range(kNow - kMinute, 10 * kMinute));
  EXPECT_EQ(StepMessagesSent(), (std::vector<uint16_t>{kReadingAtMessage, kReadingAtMessage}));
  // The asked points are the start and the end, each cut to its second plus 9,990,000.
  EXPECT_EQ(AskedTimes(),
            (std::vector<int64_t>{kWholeSecond - kMinute + 9'990'000, kWholeSecond + 9 * kMinute + 9'990'000}));
}

TEST_F(StepCountForRangeTest, ResultIsTheFieldwiseDifferenceOrZerosWhenAnyFieldDecreased) {
  struct Case {
    const char* name;
    WireStep start;
    WireStep end;
    uint32_t firstCount;
    int64_t firstDuration;
    uint32_t secondCount;
    int64_t secondDuration;
  };
  // WireStep's order is firstCount, secondCount, secondSeconds, firstSeconds, timestamp. The first
  // case therefore gives counts 150 - 100 = 50 and 80 - 50 = 30, and durations 70 - 10 = 60 s and
  // 9 - 5 = 4 s. If any of the four fields falls, every result field is zero.
  const Case cases[] = {
      {"increasing", {100, 50, 5, 10, kNow - kHour}, {150, 80, 9, 70, kNow}, 50, 60 * kSecond, 30, 4 * kSecond},
      {"equal", {100, 50, 5, 10, 0}, {100, 50, 5, 10, 0}, 0, 0, 0, 0},
      {"first count decreased", {100, 50, 5, 10, 0}, {90, 80, 9, 70, 0}, 0, 0, 0, 0},
      {"second duration decreased", {100, 50, 5, 10, 0}, {150, 80, 4, 70, 0}, 0, 0, 0, 0},
      {"time stamps play no part", {100, 50, 5, 10, kNow}, {101, 51, 6, 11, kNow - kHour}, 1, kSecond, 1, kSecond},
      // Counts compare as unsigned numbers, across 2^31 too.
      {"first count passes 2^31", {0x7FFFFFFF, 50, 5, 10, 0}, {0x80000001, 50, 5, 10, 0}, 2, 0, 0, 0},
      {"second count passes 2^31", {100, 0x7FFFFFFF, 5, 10, 0}, {100, 0x80000001, 5, 10, 0}, 0, 0, 2, 0},
      {"first count falls below 2^31", {0x80000001, 50, 5, 10, 0}, {0x7FFFFFFF, 50, 5, 10, 0}, 0, 0, 0, 0},
      {"second count falls below 2^31", {100, 0x80000001, 5, 10, 0}, {100, 0x7FFFFFFF, 5, 10, 0}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The queued replies answer the start reading and then the end reading. The range ends an hour
    // before now, so both go out as 1002.
    m_service->QueueReply(kReadingAtMessage, StepReply(c.start));
    m_service->QueueReply(kReadingAtMessage, StepReply(c.end));
    Ref<IStepCountPublicNonVirtuals> count = Range(kNow - 2 * kHour, kHour);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->FirstStepCount(), c.firstCount);
    EXPECT_EQ(count->FirstStepDuration().Duration, c.firstDuration);
    EXPECT_EQ(count->SecondStepCount(), c.secondCount);
    EXPECT_EQ(count->SecondStepDuration().Duration, c.secondDuration);
  }
}

TEST_F(StepCountForRangeTest, MissingStartReadingIsTakenFromTheHistory) {
  const int64_t start = kNow - 2 * kHour;
  // When the start reading is not found, the history from the start is read. Its first record, 10,
  // stands in for the start, so the result is 25 - 10 = 15.
  m_service->QueueReply(kReadingAtMessage, Reply(kNotFound));
  m_service->SetReply(kHistoryMessage,
                      Reply(platform::hresult::kOk, StepBlock(1, {{.firstCount = 10}, {.firstCount = 15}})));
  m_service->QueueReply(kReadingAtMessage, StepReply({.firstCount = 25}));

  Ref<IStepCountPublicNonVirtuals> count = Range(start, kHour);

  ASSERT_TRUE(count);
  EXPECT_EQ(count->FirstStepCount(), 15u);
  EXPECT_EQ(StepMessagesSent(), (std::vector<uint16_t>{kReadingAtMessage, kHistoryMessage, kReadingAtMessage}));
}

TEST_F(StepCountForRangeTest, MissingReadingsGiveNull) {
  struct Case {
    const char* name;
    std::vector<ScriptedReply> readingsAt;  // queued replies to message 1002, in order
    std::vector<uint16_t> messages;
  };
  const Case cases[] = {
      // Start null, history empty, the history's own fallback null too.
      {"no start reading",
       {Reply(kNotFound), Reply(kNotFound)},
       {kReadingAtMessage, kHistoryMessage, kReadingAtMessage}},
      {"no end reading", {StepReply({.firstCount = 1}), Reply(kNotFound)}, {kReadingAtMessage, kReadingAtMessage}},
  };
  // An empty history makes the start's history fall back to one more 1002.
  m_service->SetReply(kHistoryMessage, Reply(platform::hresult::kOk, StepBlock(1, {})));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_service->ClearSent();
    for (const ScriptedReply& reply : c.readingsAt) m_service->QueueReply(kReadingAtMessage, reply);
    EXPECT_FALSE(Range(kNow - 2 * kHour, kHour));
    EXPECT_EQ(StepMessagesSent(), c.messages);
  }
}

TEST_F(StepCountForRangeTest, FailureOfANestedReadingEndsTheRange) {
  // The start reading fails, which ends the range before any history or end reading.
  m_service->QueueReply(kReadingAtMessage, Reply(kLocationDisabled));
  EXPECT_FAILS_WITH(m_monitor->GetStepCountForRangeAsync(DateTime{kNow - 2 * kHour}, TimeSpan{kHour}),
                    kLocationDisabled, "Location is disabled");
  EXPECT_EQ(StepMessagesSent(), std::vector<uint16_t>{kReadingAtMessage});
}

TEST_F(StepCountForRangeTest, NestedQueriesWriteTheirOwnEventsInOrder) {
  TracedTexts events;
  // Start reading missing, the history empty, its fallback found; end recent.
  m_service->QueueReply(kReadingAtMessage, Reply(kNotFound));
  m_service->SetReply(kHistoryMessage, Reply(platform::hresult::kOk, StepBlock(1, {})));
  m_service->QueueReply(kReadingAtMessage, StepReply({.firstCount = 1}));
  m_service->SetReply(kCurrentReadingMessage, StepReply({.firstCount = 3}));

  // The end is kNow - kHour + kHour = kNow, which is recent, so it is read as the current reading.
  // The result is 3 - 1 = 2.
  Ref<IStepCountPublicNonVirtuals> count = Range(kNow - kHour, kHour);

  ASSERT_TRUE(count);
  EXPECT_EQ(count->FirstStepCount(), 2u);
  // Each nested query writes its own event, in call order.
  EXPECT_EQ(events.Info(), (std::vector<std::u16string>{
                               u"StepCounter::GetStepCountForRangeAsync()",
                               u"StepCounter::GetStepCountAtAsync()",
                               u"StepCounter::GetStepCountHistoryAsync()",
                               u"StepCounter::GetStepCountAtAsync()",
                               u"StepCounter::GetCurrentReadingAsync()",
                           }));
}

TEST_F(StepCountForRangeTest, ConcurrentQueriesRunIndependently) {
  m_service->SetReply(kReadingAtMessage, StepReply({.firstCount = 4}));
  m_service->SetReply(kCurrentReadingMessage, StepReply({.firstCount = 6}));
  constexpr int kCallers = 8;
  // The latch releases all eight threads together, so the range queries start at once.
  std::latch start(kCallers);
  std::vector<Ref<IAsyncOperation<Ref<IStepCountPublicNonVirtuals>>>> operations(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      start.arrive_and_wait();
      // Each thread writes only its own slot. The joins below finish before any slot is read.
      operations[i] = m_monitor->GetStepCountForRangeAsync(DateTime{kNow - kHour}, TimeSpan{kHour});
    });
  }
  for (std::thread& caller : callers) caller.join();
  for (const auto& operation : operations) {
    Ref<IStepCountPublicNonVirtuals> count = Await(operation);
    ASSERT_TRUE(count);
    // Every caller gets 6 - 4 = 2.
    EXPECT_EQ(count->FirstStepCount(), 2u);
  }
}

// --- The simulated device ---------------------------------------------------

TEST(StepCounterOnSimulatedDevice, AnswersEveryQuery) {
  Vesk::Testing::SimulatedDeviceOptions options;
  // A fixed seed makes the simulated device produce the same readings on every run.
  options.seed = 7;
  options.liveActivityInterval = std::chrono::milliseconds(0);
  Vesk::Testing::UseSimulatedDevice(options);
  platform::testing::PinSystemTime(kNow);

  Ref<IStepCounter> monitor = platform::Await(StepCounter::GetDefaultAsync());
  EXPECT_TRUE(Await(StepCounter::IsSupportedAsync()));

  ReadingRef current = Await(monitor->GetCurrentReadingAsync());
  ASSERT_TRUE(current);
  EXPECT_LE(current->Timestamp().UniversalTime, kNow);

  auto history = platform::ToStdVector<ReadingRef>(
      Await(monitor->GetStepCountHistoryAsync(DateTime{kNow - 24 * kHour}, TimeSpan{24 * kHour})));
  ASSERT_FALSE(history.empty());
  for (size_t i = 1; i < history.size(); ++i) {
    // History time stamps must not decrease, and each must be a whole second.
    EXPECT_LE(history[i - 1]->Timestamp().UniversalTime, history[i]->Timestamp().UniversalTime);
  }
  for (const ReadingRef& reading : history) EXPECT_EQ(reading->Timestamp().UniversalTime % kSecond, 0);

  EXPECT_TRUE(Await(monitor->GetStepCountAtAsync(DateTime{kNow - 2 * kHour})));
  // A six-hour range that ends now, so the end is recent.
  Ref<IStepCountPublicNonVirtuals> count =
      Await(monitor->GetStepCountForRangeAsync(DateTime{kNow - 6 * kHour}, TimeSpan{6 * kHour}));
  EXPECT_TRUE(count);
  platform::testing::UnpinSystemTime();
}

}  // namespace
}  // namespace Orvel::Kinet
