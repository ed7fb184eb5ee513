// The monitor frame, driven through the step counter (all four monitors for
// their default interfaces, and a probe monitor for the hooks that only the
// activity monitor uses) against the scripted service.
#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <latch>
#include <thread>
#include <vector>

#include "MonitorTestSupport.h"
#include "monitors/ActivityMonitor.h"
#include "monitors/MonitorFrame.h"
#include "monitors/PlaceMonitor.h"
#include "monitors/StepCounter.h"
#include "monitors/TrackPointMonitor.h"
#include "platform/Activation.h"
#include "platform/Async.h"

namespace Orvel::Kinet {
namespace {

using namespace Orvel::Kinet::Testing;
using platform::Await;
using platform::hresult::kObjectClosed;

// Each test gets a fresh scripted service that confirms the step sensor, with system time pinned
// to kNow.
class MonitorFrameTest : public StepCounterFixture {};

TEST_F(MonitorFrameTest, SecondGetDefaultYieldsTheSameObjectWithoutConnectingAgain) {
  Ref<IStepCounter> first = GetDefault();
  ASSERT_TRUE(first);
  // The first GetDefault sends exactly one sensor check and activates the client. s_controller
  // marks that the connection is done.
  EXPECT_EQ(SentWithId(kSensorStatusMessage).size(), 1u);
  EXPECT_TRUE(m_service->IsActive());
  EXPECT_TRUE(StepCounter::s_controller);

  // Clearing here leaves only the second call's traffic to be checked.
  m_service->ClearSent();
  Ref<IStepCounter> second = GetDefault();
  EXPECT_EQ(first, second);
  EXPECT_TRUE(m_service->Sent().empty());
  EXPECT_EQ(m_service->ActivationCount(), 1);
}

TEST_F(MonitorFrameTest, SensorCheckPayloadIsTheSensorTypeNotTheClientId) {
  GetDefault();
  std::vector<SentMessage> checks = SentWithId(kSensorStatusMessage);
  ASSERT_EQ(checks.size(), 1u);
  // The check's payload is four bytes holding the little-endian value 1.
  EXPECT_EQ(checks[0].payload, (Bytes{1, 0, 0, 0}));
}

TEST_F(MonitorFrameTest, FailedSensorCheckLeavesNoRegistrationAndTheNextCallTriesAgain) {
  // The queued reply answers only the next sensor check. Later checks fall back to the fixture's
  // passing reply, which is why the retry below succeeds.
  m_service->QueueReply(kSensorStatusMessage, Reply(kSensorNotAvailable));

  EXPECT_FAILS_WITH(StepCounter::GetDefaultAsync(), kSensorNotAvailable, "Sensor not available on this device");
  EXPECT_FALSE(StepCounter::s_controller);
  // The instance outlives the failure, and the retry below returns the same object.
  EXPECT_TRUE(StepCounter::s_instance);
  // The check's clean-up released the monitor's id; with the registry empty
  // the outside client was switched off.
  EXPECT_FALSE(m_service->IsActive());
  EXPECT_EQ(m_service->DeactivationCount(), 1);

  m_service->ClearSent();
  Ref<IStepCounter> monitor = GetDefault();
  EXPECT_EQ(monitor, std::dynamic_pointer_cast<IStepCounter>(StepCounter::s_instance));
  EXPECT_EQ(SentWithId(kSensorStatusMessage).size(), 1u);
  EXPECT_TRUE(StepCounter::s_controller);
  EXPECT_TRUE(m_service->IsActive());
}

TEST_F(MonitorFrameTest, DeviceWithoutServiceFailsAndTheNextCallTriesAgain) {
  m_service->SetServicePresent(false);
  // With no service, the call fails with a fixed code and message and leaves no controller. Once
  // the service is present again, a plain retry connects.
  EXPECT_FAILS_WITH(StepCounter::GetDefaultAsync(), platform::MakeHResult(0x80070032),
                    "Kinet is not supported on this device");
  EXPECT_FALSE(StepCounter::s_controller);

  m_service->SetServicePresent(true);
  EXPECT_TRUE(GetDefault());
  EXPECT_TRUE(StepCounter::s_controller);
}

TEST_F(MonitorFrameTest, ConcurrentFirstUseCreatesOneInstanceAndConnectsOnce) {
  constexpr int kCallers = 8;
  std::latch start(kCallers);
  std::vector<Ref<IAsyncOperation<Ref<IStepCounter>>>> operations(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      // The latch holds each thread until all eight have arrived, so their GetDefaultAsync calls
      // start together.
      start.arrive_and_wait();
      operations[i] = StepCounter::GetDefaultAsync();
    });
  }
  // All threads are joined before any await, so every operation exists by then. Awaiting happens
  // on the test thread.
  for (std::thread& caller : callers) caller.join();

  Ref<IStepCounter> first = Await(operations[0]);
  for (const auto& operation : operations) EXPECT_EQ(Await(operation), first);
  EXPECT_EQ(SentWithId(kSensorStatusMessage).size(), 1u);
  EXPECT_EQ(m_service->ActivationCount(), 1);
}

TEST_F(MonitorFrameTest, ActivateRunsTheSensorCheckEveryTimeAndKeepsTheIdAfterAFailedCheck) {
  Ref<ISensor> sensor = platform::As<ISensor>(GetDefault());
  m_service->ClearSent();

  Await(sensor->ActivateAsync());
  Await(sensor->ActivateAsync());
  EXPECT_EQ(SentWithId(kSensorStatusMessage).size(), 2u);
  // One activation from GetDefault and one from each ActivateAsync.
  EXPECT_EQ(m_service->ActivationCount(), 3);  // GetDefault, then each activation

  m_service->QueueReply(kSensorStatusMessage, Reply(kSensorNotAvailable));
  // The failing check is reported, but the earlier activation is not undone.
  EXPECT_FAILS_WITH(sensor->ActivateAsync(), kSensorNotAvailable, "Sensor not available on this device");
  EXPECT_EQ(SentWithId(kSensorStatusMessage).size(), 3u);
  // Nothing is undone: the id stays registered and the client active.
  EXPECT_TRUE(m_service->IsActive());
  EXPECT_EQ(m_service->DeactivationCount(), 0);
}

TEST_F(MonitorFrameTest, FailedActivationSkipsTheSensorCheck) {
  Ref<ISensor> sensor = platform::As<ISensor>(GetDefault());
  m_service->ClearSent();
  const platform::HResult failure = platform::MakeHResult(0x80070005);
  // The next Activate call throws the injected code once. ActivateAsync surfaces that code and
  // never reaches the sensor check.
  m_service->InjectFailure(Vesk::Testing::ScriptedCall::Activate, failure, Vesk::Testing::FailureStyle::Throw, 1);

  auto outcome = FailureOf(sensor->ActivateAsync());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->Code(), failure);
  EXPECT_TRUE(SentWithId(kSensorStatusMessage).empty());
}

TEST_F(MonitorFrameTest, DeactivateKeepsTheConnectionMarkSoOnlyActivateRegistersAgain) {
  Ref<IStepCounter> monitor = GetDefault();
  Ref<ISensor> sensor = platform::As<ISensor>(monitor);

  // Deactivation switches the client off but leaves s_controller set. GetDefault then sees the
  // connection as done, sends nothing and does not reactivate. Only ActivateAsync does.
  Await(sensor->DeactivateAsync());
  EXPECT_FALSE(m_service->IsActive());
  EXPECT_TRUE(StepCounter::s_controller);

  m_service->ClearSent();
  EXPECT_EQ(GetDefault(), monitor);
  EXPECT_TRUE(m_service->Sent().empty());
  EXPECT_FALSE(m_service->IsActive());

  Await(sensor->ActivateAsync());
  EXPECT_TRUE(m_service->IsActive());
}

TEST_F(MonitorFrameTest, IsSupportedNeedsNoInstance) {
  // The static check sends the same sensor check with the same payload but creates no instance.
  EXPECT_TRUE(Await(StepCounter::IsSupportedAsync()));
  EXPECT_FALSE(StepCounter::s_instance);
  std::vector<SentMessage> checks = SentWithId(kSensorStatusMessage);
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].payload, (Bytes{1, 0, 0, 0}));
}

TEST_F(MonitorFrameTest, CloseFailsEveryMemberButNotTheStatics) {
  Ref<IStepCounter> monitor = GetDefault();
  Ref<ISensor> sensor = platform::As<ISensor>(monitor);
  Ref<IClosable> closable = platform::As<IClosable>(monitor);
  EXPECT_EQ(sensor->Type(), SensorType::StepCounter);

  closable->Close();
  // A second Close is accepted without a failure.
  closable->Close();

  // Each member must throw kObjectClosed. Succeeding records a test failure, and any other
  // exception type escapes and fails the test.
  auto expectClosed = [](auto&& member) {
    try {
      member();
      ADD_FAILURE() << "a member of a closed monitor succeeded";
    } catch (const platform::HResultError& error) {
      EXPECT_EQ(error.Code(), kObjectClosed);
    }
  };
  expectClosed([&] { sensor->Type(); });
  expectClosed([&] { sensor->ActivateAsync(); });
  expectClosed([&] { sensor->DeactivateAsync(); });
  expectClosed([&] { monitor->GetCurrentReadingAsync(); });
  expectClosed([&] { monitor->GetStepCountAtAsync(DateTime{kNow}); });
  expectClosed([&] { monitor->GetStepCountHistoryAsync(DateTime{kNow}, TimeSpan{kSecond}); });
  expectClosed([&] { monitor->GetStepCountForRangeAsync(DateTime{kNow}, TimeSpan{kSecond}); });

  // The statics are unaffected by Close. GetDefault hands back the same, now closed, object.
  EXPECT_EQ(GetDefault(), monitor);
  EXPECT_TRUE(Await(StepCounter::IsSupportedAsync()));
}

TEST_F(MonitorFrameTest, EveryAsynchronousMemberWritesItsInformationEventFirst) {
  // The trace session starts here, so only events written from this point on are collected.
  TracedTexts events;
  Ref<IStepCounter> monitor = GetDefault();
  Ref<ISensor> sensor = platform::As<ISensor>(monitor);
  Await(StepCounter::IsSupportedAsync());
  Await(sensor->ActivateAsync());
  Await(sensor->DeactivateAsync());
  sensor->Type();
  platform::As<IClosable>(monitor)->Close();
  // The closed monitor throws before writing its event, which is why the list holds a single
  // ActivateAsync. Type and Close write no information event.
  try {
    sensor->ActivateAsync();
  } catch (const platform::HResultError&) {
  }

  EXPECT_EQ(events.Info(), (std::vector<std::u16string>{
                               u"StepCounter::GetDefaultAsync()",
                               u"StepCounter::IsSupportedAsync()",
                               u"StepCounter::ActivateAsync()",
                               u"StepCounter::DeactivateAsync()",
                           }));
}

TEST_F(MonitorFrameTest, FactoryCarriesTheStaticsAndRefusesConstruction) {
  // The factory refuses ActivateInstance with kNotImplemented, but it also serves the static
  // interface, through which GetDefaultAsync and IsSupportedAsync work.
  Ref<platform::IActivationFactory> factory = MakeStepCounterFactory();
  EXPECT_EQ(factory->GetRuntimeClassName(), platform::String(u"Orvel.Kinet.__StepCounterActivationFactory"));
  try {
    factory->ActivateInstance();
    ADD_FAILURE() << "a monitor was constructed";
  } catch (const platform::HResultError& error) {
    EXPECT_EQ(error.Code(), platform::hresult::kNotImplemented);
  }

  auto statics = platform::As<IStepCounterStatics>(factory);
  Ref<IStepCounter> monitor = Await(statics->GetDefaultAsync());
  EXPECT_EQ(monitor->GetRuntimeClassName(), platform::String(kStepCounterClass));
  EXPECT_TRUE(Await(statics->IsSupportedAsync()));
}

// The interface T of object as the object itself, or null.
template <class T>
Ref<platform::IInspectable> QueryFor(const Ref<platform::IInspectable>& object) {
  // TryAs gives null when the interface is missing. Widening the result to IInspectable lets it be
  // compared with the monitor reference.
  return platform::TryAs<T>(object);
}

TEST_F(MonitorFrameTest, EachMonitorAnswersForItsOwnDefaultInterfaceOnly) {
  // Entry m of queries matches monitor m. The diagonal must find the monitor itself, and every
  // other pairing must find nothing.
  const Ref<platform::IInspectable> monitors[] = {
      Await(ActivityMonitor::GetDefaultAsync()),
      Await(StepCounter::GetDefaultAsync()),
      Await(PlaceMonitor::GetDefaultAsync()),
      Await(TrackPointMonitor::GetDefaultAsync()),
  };
  // In the order of the monitors above.
  Ref<platform::IInspectable> (*const queries[])(const Ref<platform::IInspectable>&) = {
      &QueryFor<IActivityMonitorProtectedVirtuals>,
      &QueryFor<IStepCounterPublicNonVirtuals>,
      &QueryFor<IPlaceMonitorPublicNonVirtuals>,
      &QueryFor<ITrackPointMonitorPublicNonVirtuals>,
  };
  for (size_t m = 0; m < std::size(monitors); ++m) {
    SCOPED_TRACE(monitors[m]->GetRuntimeClassName().ToUtf8());
    for (size_t q = 0; q < std::size(queries); ++q) {
      Ref<platform::IInspectable> found = queries[q](monitors[m]);
      if (q == m) {
        EXPECT_EQ(found, monitors[m]) << "query " << q;
      } else {
        EXPECT_FALSE(found) << "query " << q;
      }
    }
  }
}

// A monitor that uses the frame's hooks, as the activity monitor does.
class IProbeMonitorPublicNonVirtuals : public virtual platform::IInspectable {};
class IProbeMonitor : public virtual platform::IInspectable {};

// The frame reads this type's static constants: the runtime class name, a client id and sensor
// type borrowed from the place monitor, and the four event texts. It also calls OnConnected and
// OnClose as hooks.
class ProbeMonitor final : public MonitorFrame<ProbeMonitor, IProbeMonitorPublicNonVirtuals, IProbeMonitor> {
 public:
  static constexpr char16_t kRuntimeClassName[] = u"Orvel.Kinet.ProbeMonitor";
  static constexpr HIDClientId kClientId = HIDClientId::PlaceMonitor;
  static constexpr SensorType kSensorType = SensorType::PlaceMonitor;
  static constexpr MonitorEventTexts kFrameEvents{u"ProbeMonitor::GetDefaultAsync()",
                                                  u"ProbeMonitor::IsSupportedAsync()", u"ProbeMonitor::ActivateAsync()",
                                                  u"ProbeMonitor::DeactivateAsync()"};

  // These counters are static, so they persist beyond any one instance and survive when s_instance
  // is reset.
  static inline std::atomic<int> s_connectedCalls{0};
  static inline std::atomic<int> s_failuresToRaise{0};
  static inline std::atomic<int> s_closeCalls{0};

  // fetch_sub returns the old value. With s_failuresToRaise set to 1, the first call sees 1 and
  // throws kFail. Later calls see 0 or less and pass, and the counter keeps falling below zero.
  static void OnConnected() {
    ++s_connectedCalls;
    if (s_failuresToRaise.fetch_sub(1) > 0) platform::Throw(platform::hresult::kFail);
  }
  void OnClose() noexcept {
    ++s_closeCalls;
    // notify_all wakes a test blocked in s_closeCalls.wait when the hook runs on another thread.
    s_closeCalls.notify_all();
  }

 private:
  friend class MonitorFrame<ProbeMonitor, IProbeMonitorPublicNonVirtuals, IProbeMonitor>;
  // A private constructor and destructor, with the frame as friend, leave creation and destruction
  // to the frame alone.
  ProbeMonitor() = default;
  ~ProbeMonitor() override = default;
};

TEST_F(MonitorFrameTest, ConnectedHookRunsAfterEveryConnectionStepAndItsFailureKeepsTheController) {
  ProbeMonitor::s_failuresToRaise = 1;
  // The hook throws after the connection is made, so GetDefault fails with kFail and an empty
  // message, yet s_controller stays set.
  EXPECT_FAILS_WITH(ProbeMonitor::GetDefaultAsync(), platform::hresult::kFail, "");
  EXPECT_TRUE(ProbeMonitor::s_controller);
  EXPECT_EQ(ProbeMonitor::s_connectedCalls, 1);

  m_service->ClearSent();
  // The retry runs the hook again but sends no new sensor check, because the connection is already
  // marked done.
  EXPECT_TRUE(platform::Await(ProbeMonitor::GetDefaultAsync()));
  EXPECT_EQ(ProbeMonitor::s_connectedCalls, 2);
  EXPECT_TRUE(SentWithId(kSensorStatusMessage).empty());
}

TEST_F(MonitorFrameTest, CloseHookRunsOnceOnCloseOrAtTheFinalRelease) {
  Ref<IProbeMonitor> closed = platform::Await(ProbeMonitor::GetDefaultAsync());
  platform::As<IClosable>(closed)->Close();
  platform::As<IClosable>(closed)->Close();
  // Two Close calls run the hook only once.
  EXPECT_EQ(ProbeMonitor::s_closeCalls, 1);
  closed.reset();
  // The frame holds its own reference in s_instance, so releasing both the test's reference and
  // that one is what ends the object. The hook does not run again for an already closed monitor.
  ProbeMonitor::s_instance.reset();
  EXPECT_EQ(ProbeMonitor::s_closeCalls, 1);

  // A new instance that nobody closes is closed by its final release, which
  // may come from the pool thread that ran GetDefaultWorker.
  Ref<IProbeMonitor> open = platform::Await(ProbeMonitor::GetDefaultAsync());
  EXPECT_EQ(ProbeMonitor::s_closeCalls, 1);
  open.reset();
  ProbeMonitor::s_instance.reset();
  // wait(1) blocks while the count is still 1, so it returns once the final release has run the
  // hook on whichever thread dropped the last reference.
  ProbeMonitor::s_closeCalls.wait(1);
  EXPECT_EQ(ProbeMonitor::s_closeCalls, 2);
}

}  // namespace
}  // namespace Orvel::Kinet
