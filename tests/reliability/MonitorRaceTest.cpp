// First uses that overlap: every monitor's GetDefaultAsync from many threads
// at once, the trace writer and the capability cache, and handlers of the
// activity monitor's ReadingChanged that come and go while message 16 is
// raised. Meant for TSan as much as for the checks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "capabilities/ApiSupportedCapabilities.h"
#include "capabilities/KinetHelper.h"
#include "diagnostics/EtwLogging.h"
#include "monitors/ActivityMonitor.h"
#include "monitors/MonitorTestSupport.h"
#include "monitors/PlaceMonitor.h"
#include "monitors/StepCounter.h"
#include "monitors/TrackPointMonitor.h"
#include "service/HidController.h"

namespace Orvel::Kinet {
namespace {

using namespace Orvel::Kinet::Testing;
using platform::Await;
using ReadingRef = Ref<IActivityMonitorReadingPublicNonVirtuals>;

constexpr uint16_t kActivityChanged = 16;

class MonitorRaceTest : public StepCounterFixture {
 protected:
  // The sensor checks sent for a sensor type (message 4, its payload).
  size_t SensorChecks(SensorType type) const {
    size_t checks = 0;
    for (const SentMessage& sent : SentWithId(kSensorStatusMessage)) {
      checks += sent.payload == Bytes{static_cast<uint8_t>(type), 0, 0, 0};
    }
    return checks;
  }
};

// Starts `threads` calls of Monitor::GetDefaultAsync at once; returns what
// they completed with. The threads are released together by start.
template <class Monitor>
struct ConcurrentGetDefault {
  using Interface = typename Monitor::OwnInterface;
  std::vector<Ref<Interface>> results;
  std::vector<std::thread> threads;

  ConcurrentGetDefault(int count, std::latch& start) : results(count) {
    for (int i = 0; i < count; ++i) {
      threads.emplace_back([this, i, &start] {
        start.arrive_and_wait();
        results[i] = Await(Monitor::GetDefaultAsync());
      });
    }
  }
  void Join() {
    for (std::thread& thread : threads) thread.join();
  }
  // One instance for all: the class's single instance.
  void ExpectOneInstance() const {
    ASSERT_TRUE(Monitor::s_instance);
    for (const Ref<Interface>& result : results)
      EXPECT_EQ(result.get(), static_cast<Interface*>(Monitor::s_instance.get()));
  }
};

TEST_F(MonitorRaceTest, ThirtyTwoThreadsPerMonitorGetOneInstanceOneControllerAndOneSubscription) {
  constexpr int kPerMonitor = 32;
  std::latch start(4 * kPerMonitor);
  ConcurrentGetDefault<ActivityMonitor> activity(kPerMonitor, start);
  ConcurrentGetDefault<StepCounter> steps(kPerMonitor, start);
  ConcurrentGetDefault<PlaceMonitor> places(kPerMonitor, start);
  ConcurrentGetDefault<TrackPointMonitor> points(kPerMonitor, start);
  activity.Join();
  steps.Join();
  places.Join();
  points.Join();

  activity.ExpectOneInstance();
  steps.ExpectOneInstance();
  places.ExpectOneInstance();
  points.ExpectOneInstance();

  // One controller, obtained once per monitor: the sensor check ran once for
  // each sensor type, and every monitor holds the one controller.
  ASSERT_TRUE(ActivityMonitor::s_controller);
  EXPECT_EQ(StepCounter::s_controller, ActivityMonitor::s_controller);
  EXPECT_EQ(PlaceMonitor::s_controller, ActivityMonitor::s_controller);
  EXPECT_EQ(TrackPointMonitor::s_controller, ActivityMonitor::s_controller);
  for (SensorType type : {SensorType::ActivityMonitor, SensorType::StepCounter, SensorType::PlaceMonitor,
                          SensorType::TrackPointMonitor}) {
    EXPECT_EQ(SensorChecks(type), 1u) << static_cast<int>(type);
  }
  EXPECT_EQ(HidController::RegisteredIdsForTesting(),
            (std::vector<HIDClientId>{HIDClientId::ActivityMonitor, HIDClientId::StepCounter,
                                      HIDClientId::TrackPointMonitor, HIDClientId::PlaceMonitor}));
  EXPECT_EQ(m_service->ActivationCount(), 1);

  // One subscription: a change reaches a handler once.
  std::atomic<int> calls{0};
  Ref<IActivityMonitor> monitor = activity.results[0];
  monitor->ReadingChanged([&calls](const Ref<IActivityMonitor>&, const ReadingRef&) { ++calls; });
  monitor->ReadingChangedEnabled(true);
  m_service->Push(kActivityChanged, 0, ActivityRecord(0x8, kNow));
  m_service->Drain();
  EXPECT_EQ(calls.load(), 1);
}

TEST_F(MonitorRaceTest, FirstUsesOfTheTraceWriterAndTheCapabilityCacheOverlap) {
  m_service->SetReply(kCapabilitiesMessage, CapabilitiesReply({{7, 9}, {10, 1}}));
  constexpr int kThreads = 32;
  std::latch start(kThreads + 1);
  std::vector<Ref<Orvel::Internal::EtwLogging>> writers(kThreads);
  std::vector<Ref<ApiSupportedCapabilities>> capabilities(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      if (i % 2 == 0) {
        writers[i] = Orvel::Internal::EtwLogging::Instance();
        Orvel::Internal::WriteInfoEvent(u"MonitorRaceTest");
      } else {
        capabilities[i] = KinetHelper::GetApiSupportedCapabilities();
      }
    });
  }
  // A trace session turns the provider on while the writer comes to life.
  start.arrive_and_wait();
  {
    TracedTexts session;
    for (std::thread& thread : threads) thread.join();
  }

  Ref<Orvel::Internal::EtwLogging> writer = Orvel::Internal::EtwLogging::Instance();
  Ref<ApiSupportedCapabilities> cached = KinetHelper::GetApiSupportedCapabilities();
  ASSERT_TRUE(cached);
  for (int i = 0; i < kThreads; ++i) {
    if (i % 2 == 0) {
      EXPECT_EQ(writers[i], writer);
    } else {
      // Every caller got the one complete object that the cache holds.
      EXPECT_EQ(capabilities[i], cached);
    }
  }
  EXPECT_TRUE(cached->CapabilitiesReported());
  EXPECT_EQ(cached->m_apiVersion, 1030u);
  EXPECT_EQ(cached->m_minimumStepRangeMinutes, 9u);
  EXPECT_TRUE(cached->m_supportsV3Queries);
  EXPECT_TRUE(HidController::RegisteredIdsForTesting().empty());
}

TEST_F(MonitorRaceTest, HandlersComeAndGoWhileMessage16IsRaised) {
  constexpr int kChanges = 2000;
  constexpr int kChurners = 8;
  Ref<IActivityMonitor> monitor = Await(ActivityMonitor::GetDefaultAsync());
  monitor->ReadingChangedEnabled(true);

  // A handler present throughout sees every change, in order.
  std::mutex seenLock;
  std::vector<int64_t> seen;
  const platform::EventRegistrationToken steady =
      monitor->ReadingChanged([&](const Ref<IActivityMonitor>&, const ReadingRef& reading) {
        std::lock_guard guard(seenLock);
        seen.push_back(reading->Timestamp().UniversalTime);
      });

  // Handlers that come and go, some of them removing themselves or adding
  // and removing another one from inside the raise.
  std::atomic<int> churnCalls{0};
  std::atomic<bool> pushing{true};
  std::latch start(kChurners + 1);
  std::vector<std::thread> churners;
  for (int c = 0; c < kChurners; ++c) {
    churners.emplace_back([&, c] {
      start.arrive_and_wait();
      for (int round = 0; pushing.load(); ++round) {
        auto own = std::make_shared<std::atomic<int64_t>>(0);
        const platform::EventRegistrationToken token =
            monitor->ReadingChanged([&, own, c, round](const Ref<IActivityMonitor>& sender, const ReadingRef&) {
              ++churnCalls;
              if ((c + round) % 3 == 0) {
                if (int64_t value = own->load()) sender->ReadingChanged(platform::EventRegistrationToken{value});
              } else if ((c + round) % 3 == 1) {
                auto inner =
                    sender->ReadingChanged([&](const Ref<IActivityMonitor>&, const ReadingRef&) { ++churnCalls; });
                sender->ReadingChanged(inner);
              }
            });
        own->store(token.value);
        monitor->ReadingChanged(token);
      }
    });
  }

  start.arrive_and_wait();
  for (int i = 0; i < kChanges; ++i) m_service->Push(kActivityChanged, 0, ActivityRecord(0x8, kNow + i));
  m_service->Drain();
  pushing = false;
  for (std::thread& churner : churners) churner.join();

  {
    std::lock_guard guard(seenLock);
    ASSERT_EQ(seen.size(), static_cast<size_t>(kChanges));
    for (int i = 0; i < kChanges; ++i) EXPECT_EQ(seen[i], kNow + i);
  }
  // Every other handler is gone: one more change reaches the steady one only.
  const int churned = churnCalls.load();
  m_service->Push(kActivityChanged, 0, ActivityRecord(0x8, kNow + kChanges));
  m_service->Drain();
  EXPECT_EQ(churnCalls.load(), churned);
  {
    std::lock_guard guard(seenLock);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kChanges + 1));
  }
  monitor->ReadingChanged(steady);
  EXPECT_TRUE(m_service->HandlerFailures().empty());
}

}  // namespace
}  // namespace Orvel::Kinet
