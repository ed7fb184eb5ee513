#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <latch>
#include <thread>
#include <vector>

#include "platform/Sync.h"

namespace platform {
namespace {

TEST(ManualResetEventTest, ATimedWaitOnAnUnsetEventTimesOut) {
  ManualResetEvent event;
  EXPECT_FALSE(event.IsSet());
  EXPECT_EQ(event.Wait(0), WaitResult::TimedOut);
  EXPECT_EQ(event.Wait(5), WaitResult::TimedOut);

  event.Set();
  EXPECT_TRUE(event.IsSet());
  EXPECT_EQ(event.Wait(0), WaitResult::Signaled);
  EXPECT_EQ(event.Wait(5), WaitResult::Signaled);
  event.Wait();  // stays set until Reset

  event.Reset();
  EXPECT_FALSE(event.IsSet());
  EXPECT_EQ(event.Wait(1), WaitResult::TimedOut);
}

TEST(ManualResetEventTest, SetReleasesEveryWaiterAndPublishesWhatTheSetterWrote) {
  ManualResetEvent event;
  int payload = 0;  // plain data: the event orders it
  constexpr int kWaiters = 8;
  std::latch started(kWaiters);
  std::vector<std::thread> waiters;
  std::array<int, kWaiters> seen{};
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      started.count_down();
      // Unlimited and timed waits alike.
      WaitResult result = i % 2 == 0 ? (event.Wait(), WaitResult::Signaled) : event.Wait(-1);
      EXPECT_EQ(result, WaitResult::Signaled);
      seen[i] = payload;
    });
  }
  started.wait();
  payload = 7;
  event.Set();
  for (auto& waiter : waiters) waiter.join();
  for (int value : seen) EXPECT_EQ(value, 7);
}

// Rounds of set, wait and reset between a driver and its workers, so that a
// single lost wake-up stops the test. The start events alternate by round: a
// worker that finished round r waits on the event that the driver reset
// before it set the one of round r.
TEST(ManualResetEventTest, NoWakeUpIsLostOverManySetResetWaitRounds) {
  constexpr int kWorkers = 4;
  constexpr int kRounds = 20000;
  constexpr int32_t kSafetyNetMs = 60000;  // fails the test instead of hanging it
  std::array<ManualResetEvent, 2> start;
  std::array<ManualResetEvent, kWorkers> done;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int round = 0; round < kRounds; ++round) {
        if (start[round % 2].Wait(kSafetyNetMs) != WaitResult::Signaled) {
          ADD_FAILURE() << "worker " << w << " missed round " << round;
          return;
        }
        done[w].Set();
      }
    });
  }
  bool lost = false;
  for (int round = 0; round < kRounds && !lost; ++round) {
    start[(round + 1) % 2].Reset();
    start[round % 2].Set();
    for (auto& event : done) {
      if (event.Wait(kSafetyNetMs) != WaitResult::Signaled) {
        ADD_FAILURE() << "driver missed round " << round;
        lost = true;
        break;
      }
      event.Reset();
    }
  }
  if (lost) {
    for (auto& event : start) event.Set();  // let the workers finish
  }
  for (auto& worker : workers) worker.join();
}

TEST(LockTest, ReadersShareAndAWriterExcludes) {
  ReaderWriterLock lock;
  std::latch bothReading(2);
  auto reader = [&] {
    ReaderWriterLock::ReadGuard guard(lock);
    bothReading.arrive_and_wait();  // only returns while both hold the lock
  };
  std::thread first(reader);
  std::thread second(reader);
  first.join();
  second.join();

  // Writers under the write lock and under a critical section: no increment
  // is lost.
  CriticalSection section;
  int written = 0;
  int counted = 0;
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        {
          ReaderWriterLock::WriteGuard guard(lock);
          ++written;
        }
        CriticalSection::Guard guard(section);
        ++counted;
      }
    });
  }
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(written, 4000);
  EXPECT_EQ(counted, 4000);
}

// Threads that find the lock held past their polling go to sleep; each
// release wakes them, and no reader ever overlaps a writer. A writer first
// holds the lock long enough that every other thread sleeps, then all of
// them take turns.
TEST(LockTest, WaitersSleepAndWakeAndWritersStayAlone) {
  ReaderWriterLock lock;
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<bool> overlapped{false};
  auto read = [&] {
    ReaderWriterLock::ReadGuard guard(lock);
    readers.fetch_add(1);
    if (writers.load() != 0) overlapped = true;
    readers.fetch_sub(1);
  };
  auto write = [&] {
    ReaderWriterLock::WriteGuard guard(lock);
    if (writers.fetch_add(1) != 0 || readers.load() != 0) overlapped = true;
    writers.fetch_sub(1);
  };

  std::vector<std::thread> threads;
  {
    ReaderWriterLock::WriteGuard held(lock);
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 2000; ++i) (t % 3 == 0) ? write() : read();
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(overlapped.load());

  // Released by readers alone while a writer sleeps: the last reader wakes it.
  std::latch readerHolds(1);
  std::latch writerWaits(1);
  std::thread reader([&] {
    ReaderWriterLock::ReadGuard guard(lock);
    readerHolds.count_down();
    writerWaits.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  readerHolds.wait();
  std::thread writer([&] {
    writerWaits.count_down();
    write();
  });
  writer.join();
  reader.join();
  EXPECT_FALSE(overlapped.load());
}

}  // namespace
}  // namespace platform
