// The activity monitor and the step counter, reached by runtime class name,
// read what the scripted service wrote in the wire formats.
#include <mutex>
#include <vector>

#include "E2eSupport.h"

namespace KinetE2e {
namespace {

using platform::Await;

// 24-byte step record: first count, second count, second seconds, first
// seconds, time stamp.
Bytes StepRecord(uint32_t first, uint32_t firstSeconds, uint32_t second, uint32_t secondSeconds, int64_t time) {
  Bytes record;
  // The layout differs from the parameter order: first count at 0, second count at 4, second
  // seconds at 8, first seconds at 12, and the time stamp at 16.
  record.Put<uint32_t>(0, first).Put<uint32_t>(4, second).Put<uint32_t>(8, secondSeconds);
  record.Put<uint32_t>(12, firstSeconds).Put<int64_t>(16, time);
  return record;
}

// 24-byte activity record: flag set, 8 bytes not read, time stamp.
Bytes ActivityRecord(uint64_t flags, int64_t time) {
  Bytes record;
  // Bytes 8 to 15 are set to all ones, and no expected reading depends on them.
  record.Put<uint64_t>(0, flags).Put<uint64_t>(8, ~uint64_t{0}).Put<int64_t>(16, time);
  return record;
}

// The start of x's second plus 999 ms, for x >= 0.
int64_t Point999(int64_t x) { return x - x % kSecond + 9'990'000; }

class StepCounterE2e : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    // Version 1030 is at least 1020, so the component also asks for the capability list, and this
    // serves it with one entry.
    ServeCapabilities(1030, {{7, 5}});
  }
};

TEST_F(StepCounterE2e, CurrentReadingAndHistory) {
  // GetDefault goes through the activation factory of the runtime class name and waits for
  // GetDefaultAsync.
  auto counter = GetDefault<kinet::IStepCounter>(kinet::kStepCounterClass);
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(platform::As<kinet::ISensor>(counter)->Type(), kinet::SensorType::StepCounter);

  // The current reading's time stamp is half a second off a whole second, and it comes back
  // unchanged.
  m_service->SetReply(kStepCurrentMessage, Reply(StepRecord(1200, 720, 340, 95, kNow - 5'000'000).Data()));
  auto current = Await(counter->GetCurrentReadingAsync());
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->FirstStepCount(), 1200u);
  EXPECT_EQ(current->FirstStepDuration(), TimeSpan{720 * kSecond});
  EXPECT_EQ(current->SecondStepCount(), 340u);
  EXPECT_EQ(current->SecondStepDuration(), TimeSpan{95 * kSecond});
  EXPECT_EQ(current->Timestamp(), DateTime{kNow - 5'000'000});  // as received

  // Two blocks, sent in three chunks; history time stamps are cut to their second.
  const int64_t second = kNow - kNow % kSecond - kHour;
  ScriptedReply history =
      Reply(Blocks(3844, 24,
                   {{StepRecord(10, 1, 20, 2, second + 4'000'000), StepRecord(11, 3, 21, 4, second)},
                    {StepRecord(12, 5, 22, 6, second + kHour)}}));
  // The chunks total 1000 + 3000 + 3688 = 7688 bytes, which is two 3844-byte blocks. The first
  // block ends inside the second chunk, so the reader must join the chunks before splitting them
  // into blocks.
  history.chunkSizes = {1000, 3000, 3844 * 2 - 4000};
  m_service->SetReply(kStepHistoryMessage, history);
  const DateTime start{kNow - 2 * kHour};
  auto readings = Await(counter->GetStepCountHistoryAsync(start, TimeSpan{2 * kHour}));
  // Three readings come from two blocks. Each block's record count limits how many of its 24-byte
  // records are read.
  ASSERT_EQ(readings->Size(), 3u);
  EXPECT_EQ(readings->GetAt(0)->FirstStepCount(), 10u);
  EXPECT_EQ(readings->GetAt(0)->Timestamp(), DateTime{second});
  EXPECT_EQ(readings->GetAt(1)->FirstStepDuration(), TimeSpan{3 * kSecond});
  EXPECT_EQ(readings->GetAt(1)->SecondStepCount(), 21u);
  EXPECT_EQ(readings->GetAt(2)->SecondStepDuration(), TimeSpan{6 * kSecond});
  EXPECT_EQ(readings->GetAt(2)->Timestamp(), DateTime{second + kHour});

  const auto ranges = SentPayloads(kStepHistoryMessage);
  ASSERT_EQ(ranges.size(), 1u);
  // Both ends of the range are sent at their 999-ms point: start is now minus 2 h, and the end is
  // start plus 2 h, which is kNow, sent as 10:00:00.999.
  EXPECT_EQ(ReadI64(ranges[0], 0), Point999(start.UniversalTime));
  EXPECT_EQ(ReadI64(ranges[0], 8), Point999(kNow));
}

// The two queued replies are used in order, for the start and then for the end. The result
// subtracts field by field: 350 - 100 = 250 and 70 - 10 = 60 s; 80 - 50 = 30 and 20 - 5 = 15 s.
TEST_F(StepCounterE2e, StepCountForRangeIsTheDifferenceOfTwoReadings) {
  auto counter = GetDefault<kinet::IStepCounter>(kinet::kStepCounterClass);
  m_service->QueueReply(kStepAtMessage, Reply(StepRecord(100, 10, 50, 5, kNow - 3 * kHour).Data()));
  m_service->QueueReply(kStepAtMessage, Reply(StepRecord(350, 70, 80, 20, kNow - 2 * kHour).Data()));

  const DateTime start{kNow - 3 * kHour};
  auto count = Await(counter->GetStepCountForRangeAsync(start, TimeSpan{kHour}));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->FirstStepCount(), 250u);
  EXPECT_EQ(count->FirstStepDuration(), TimeSpan{60 * kSecond});
  EXPECT_EQ(count->SecondStepCount(), 30u);
  EXPECT_EQ(count->SecondStepDuration(), TimeSpan{15 * kSecond});

  // The readings at start and at end, asked at the 999-ms point of their second.
  const auto times = SentPayloads(kStepAtMessage);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(ReadI64(times[0], 0), Point999(start.UniversalTime));
  // The second request is for start plus the span.
  EXPECT_EQ(ReadI64(times[1], 0), Point999(start.UniversalTime + kHour));
}

class ActivityMonitorE2e : public E2eTest {
 protected:
  void SetUp() override {
    E2eTest::SetUp();
    // Only the version is served for the activity monitor.
    ServeVersion(1030);
  }
};

TEST_F(ActivityMonitorE2e, CurrentReadingHistoryAndReadingAt) {
  auto monitor = GetDefault<kinet::IActivityMonitor>(kinet::kActivityMonitorClass);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(platform::As<kinet::ISensor>(monitor)->Type(), kinet::SensorType::ActivityMonitor);

  // The flag 0x10 reads as Activity4.
  m_service->SetReply(kActivityCurrentMessage, Reply(ActivityRecord(0x10, kNow - 600 * kSecond).Data()));
  auto current = Await(monitor->GetCurrentReadingAsync());
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->Mode(), kinet::Activity::Activity4);
  EXPECT_EQ(current->Timestamp(), DateTime{kNow - 600 * kSecond});

  // All three records fall within the last day that the history asks for.
  const int64_t t = kNow - 20 * kHour;
  m_service->SetReply(kActivityHistoryMessage,
                      Reply(Blocks(3844, 24,
                                   {{ActivityRecord(0x200, t), ActivityRecord(0x1000, t + kHour),
                                     ActivityRecord(0xC, t + 2 * kHour)}})));
  auto history = Await(monitor->GetActivityHistoryAsync(DateTime{kNow - kDay}, TimeSpan{kDay}));
  ASSERT_EQ(history->Size(), 3u);
  EXPECT_EQ(history->GetAt(0)->Mode(), kinet::Activity::Activity512);
  EXPECT_EQ(history->GetAt(0)->Timestamp(), DateTime{t});
  EXPECT_EQ(history->GetAt(1)->Mode(), kinet::Activity::Activity2048);
  EXPECT_EQ(history->GetAt(2)->Mode(), kinet::Activity::Unknown);  // two flags at once
  EXPECT_EQ(history->GetAt(2)->Timestamp(), DateTime{t + 2 * kHour});
  const auto ranges = SentPayloads(kActivityHistoryMessage);
  ASSERT_EQ(ranges.size(), 1u);
  // Unlike the step counter, the activity history sends its range as given, with no 999-ms
  // adjustment.
  EXPECT_EQ(ReadI64(ranges[0], 0), kNow - kDay);
  EXPECT_EQ(ReadI64(ranges[0], 8), kNow);

  // "Not found" is no failure: there is no reading.
  m_service->SetReply(kActivityAtMessage, Status(kNotFound));
  EXPECT_EQ(Await(monitor->GetActivityAtAsync(DateTime{kNow - 9 * kDay})), nullptr);
  // The asked time is sent unchanged.
  EXPECT_EQ(ReadI64(SentPayloads(kActivityAtMessage).at(0), 0), kNow - 9 * kDay);
}

TEST_F(ActivityMonitorE2e, ReadingChangedCarriesEachReportedChange) {
  auto monitor = GetDefault<kinet::IActivityMonitor>(kinet::kActivityMonitorClass);
  struct Change {
    Ref<kinet::IActivityMonitor> sender;
    kinet::Activity mode;
    DateTime time;
  };
  // The lock guards changes between the handler and the test's reads.
  std::mutex lock;
  std::vector<Change> changes;
  monitor->ReadingChanged([&](const Ref<kinet::IActivityMonitor>& sender,
                              const Ref<kinet::IActivityMonitorReadingPublicNonVirtuals>& reading) {
    std::lock_guard guard(lock);
    changes.push_back({sender, reading->Mode(), reading->Timestamp()});
  });
  // Changes are delivered only once this is on. The handler is registered before it.
  monitor->ReadingChangedEnabled(true);

  const auto record = ActivityRecord(0x400, kNow - 2 * kSecond).Data();
  m_service->Push(kActivityChangedMessage, platform::hresult::kFail, record);    // a failing status: dropped
  m_service->Push(kActivityChangedMessage + 1, platform::hresult::kOk, record);  // another message: dropped
  m_service->Push(kActivityChangedMessage, platform::hresult::kOk, record);
  // Drain comes before the checks so that the pushed messages have been handled.
  m_service->Drain();
  {
    std::lock_guard guard(lock);
    ASSERT_EQ(changes.size(), 1u);
    // The sender is the same monitor object that the test obtained.
    EXPECT_EQ(changes[0].sender, monitor);
    EXPECT_EQ(changes[0].mode, kinet::Activity::Activity1024);
    EXPECT_EQ(changes[0].time, DateTime{kNow - 2 * kSecond});
  }

  // After this, even a valid change message is not passed to the handler, so the count stays 1.
  monitor->ReadingChangedEnabled(false);
  m_service->Push(kActivityChangedMessage, platform::hresult::kOk, record);
  m_service->Drain();
  std::lock_guard guard(lock);
  EXPECT_EQ(changes.size(), 1u);
}

}  // namespace
}  // namespace KinetE2e
