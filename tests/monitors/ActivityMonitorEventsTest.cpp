// The activity monitor's ReadingChanged event: the once-only subscription to
// the link's unsolicited messages and its removal from the link, the
// handling of message 16 pushed by the scripted service, the gate, the raise
// through the default interface, Close, and messages arriving while handlers
// come and go; and live changes of the simulated device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "MonitorTestSupport.h"
#include "monitors/ActivityMonitor.h"
#include "monitors/StepCounter.h"
#include "platform/Async.h"
#include "records/ActivityMonitorReading.h"
#include "service/LinkFixture.h"
#include "service/VeskServiceClientHelper.h"
#include "veskclient/testing/SimulatedDevice.h"

namespace Orvel::Kinet {
namespace {

using LinkAccess = VeskServiceClientHelperTestAccess;
using namespace Orvel::Kinet::Testing;
using platform::Await;
using ReadingRef = Ref<IActivityMonitorReadingPublicNonVirtuals>;

// The only message id that the link's unsolicited traffic turns into ReadingChanged;
// OtherMessagesRaiseNothing shows that any other id is ignored.
constexpr uint16_t kActivityChangedMessage = 16;

// What the handlers saw, in order; filled on the delivery thread.
class Calls {
 public:
  // One delivery: the number given to Handler, the sender, and the mode and UniversalTime copied
  // out of the reading while the handler ran.
  struct Call {
    int handler;
    Ref<IActivityMonitor> sender;
    Activity mode;
    int64_t timestamp;
  };

  // The handler captures this, so a Calls object must outlive every registration made with it; it
  // is a fixture member here. Registering the same number twice shows duplicate registrations,
  // which can then be told apart only by their order.
  ActivityReadingChangedEventHandler Handler(int handler) {
    return [this, handler](const Ref<IActivityMonitor>& sender, const ReadingRef& reading) {
      std::lock_guard guard(m_lock);
      m_calls.push_back({handler, sender, reading->Mode(), reading->Timestamp().UniversalTime});
    };
  }

  std::vector<Call> Take() {
    std::lock_guard guard(m_lock);
    // Swaps the log out under the lock, so each check sees only the calls made since the previous
    // Take, and the log is empty afterwards.
    return std::exchange(m_calls, {});
  }

  std::vector<int> TakeHandlers() {
    std::vector<int> handlers;
    // Only the handler numbers, kept in delivery order.
    for (const Call& call : Take()) handlers.push_back(call.handler);
    return handlers;
  }

 private:
  std::mutex m_lock;
  std::vector<Call> m_calls;
};

class ActivityMonitorEventsTest : public StepCounterFixture {
 protected:
  // Each call returns the same shared instance; the tests rely on this when they compare senders
  // and monitors with ==.
  static Ref<IActivityMonitor> GetDefault() { return Await(ActivityMonitor::GetDefaultAsync()); }

  // Pushes message 16 and waits until the handlers have seen it.
  void PushAndDrain(uint16_t messageId, platform::HResult status, Bytes payload) {
    m_service->Push(messageId, status, std::move(payload));
    // Without Drain, the Take that follows could run before delivery and see an empty list even
    // though the handlers would have been called.
    m_service->Drain();
  }
  void PushChange(uint64_t flags = 0x8, int64_t timestamp = kNow) {
    // By default the record carries flags 0x8 and the time stamp kNow.
    PushAndDrain(kActivityChangedMessage, platform::hresult::kOk, ActivityRecord(flags, timestamp));
  }

  Calls m_calls;
};

TEST_F(ActivityMonitorEventsTest, ChangeRaisesOncePerRegisteredHandlerOnlyWhileEnabled) {
  Ref<IActivityMonitor> monitor = GetDefault();
  EXPECT_FALSE(monitor->ReadingChangedEnabled());
  platform::EventRegistrationToken first = monitor->ReadingChanged(m_calls.Handler(1));
  monitor->ReadingChanged(m_calls.Handler(1));
  monitor->ReadingChanged(m_calls.Handler(2));

  // The gate is still closed, so this change is dropped, not held back: after the gate opens, the
  // next push yields 3 calls, not 6.
  PushChange();
  EXPECT_TRUE(m_calls.Take().empty());

  monitor->ReadingChangedEnabled(true);
  PushChange(0x1000, kNow - 42);
  std::vector<Calls::Call> calls = m_calls.Take();
  // Handler 1 is registered twice and handler 2 once, which gives 3 calls in registration order.
  // Flags 0x1000 decode to Activity2048, and the time stamp kNow - 42 comes through unchanged.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].handler, 1);
  EXPECT_EQ(calls[1].handler, 1);
  EXPECT_EQ(calls[2].handler, 2);
  for (const Calls::Call& call : calls) {
    EXPECT_EQ(call.sender, monitor);
    EXPECT_EQ(call.mode, Activity::Activity2048);
    EXPECT_EQ(call.timestamp, kNow - 42);
  }

  // The token removes only the first registration of handler 1; the second one stays, so the next
  // change reaches handlers 1 and 2.
  monitor->ReadingChanged(first);
  PushChange();
  EXPECT_EQ(m_calls.TakeHandlers(), (std::vector<int>{1, 2}));

  monitor->ReadingChangedEnabled(false);
  PushChange();
  EXPECT_TRUE(m_calls.Take().empty());
}

TEST_F(ActivityMonitorEventsTest, OtherMessagesRaiseNothing) {
  Ref<IActivityMonitor> monitor = GetDefault();
  monitor->ReadingChanged(m_calls.Handler(1));
  monitor->ReadingChangedEnabled(true);
  struct Case {
    const char* name;
    uint16_t messageId;
    platform::HResult status;
    Bytes payload;
    bool raises;
  };
  // A full 24-byte record followed by one extra byte, 25 bytes in all; the case table expects the
  // extra byte to be ignored.
  Bytes longer = ActivityRecord(0x4, kNow);
  longer.push_back(0xFF);
  // Only message 16 with status kOk and a payload of at least 24 bytes raises the event; every
  // other case must raise nothing.
  const Case cases[] = {
      {"message 17", 17, platform::hresult::kOk, ActivityRecord(0x4, kNow), false},
      {"failing status", kActivityChangedMessage, platform::hresult::kFail, ActivityRecord(0x4, kNow), false},
      {"more-data status", kActivityChangedMessage, platform::MakeHResult(0x800700EA), ActivityRecord(0x4, kNow),
       false},
      {"empty payload", kActivityChangedMessage, platform::hresult::kOk, {}, false},
      // Too short for a record: dropped, never read past its end.
      {"1 byte", kActivityChangedMessage, platform::hresult::kOk, Bytes(1, 0x04), false},
      {"23 bytes", kActivityChangedMessage, platform::hresult::kOk, Bytes(23, 0x04), false},
      {"24 bytes", kActivityChangedMessage, platform::hresult::kOk, ActivityRecord(0x4, kNow), true},
      {"25 bytes", kActivityChangedMessage, platform::hresult::kOk, longer, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PushAndDrain(c.messageId, c.status, c.payload);
    EXPECT_EQ(m_calls.Take().size(), c.raises ? 1u : 0u);
  }
  // Messages that are dropped are not reported as handler failures either.
  EXPECT_TRUE(m_service->HandlerFailures().empty());
}

TEST_F(ActivityMonitorEventsTest, HandlerFailureEndsTheRaiseAndReachesTheLibrary) {
  Ref<IActivityMonitor> monitor = GetDefault();
  const platform::HResult failure = platform::MakeHResult(0x80070005);
  // The throwing handler is registered first, so handler 2 never runs: the raise stops at the
  // first failure, and that code is recorded by the scripted service.
  monitor->ReadingChanged([&](const Ref<IActivityMonitor>&, const ReadingRef&) { platform::Throw(failure); });
  monitor->ReadingChanged(m_calls.Handler(2));
  monitor->ReadingChangedEnabled(true);

  PushChange();

  EXPECT_TRUE(m_calls.Take().empty());
  EXPECT_EQ(m_service->HandlerFailures(), std::vector<platform::HResult>{failure});
}

TEST_F(ActivityMonitorEventsTest, ConcurrentFirstGetDefaultSubscribesOnce) {
  constexpr int kCallers = 8;
  // The latch releases all eight callers together, so the first GetDefaultAsync calls race; all of
  // them must yield one monitor and one link subscription.
  std::latch start(kCallers);
  std::vector<Ref<IAsyncOperation<Ref<IActivityMonitor>>>> operations(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&, i] {
      start.arrive_and_wait();
      operations[i] = ActivityMonitor::GetDefaultAsync();
    });
  }
  for (std::thread& caller : callers) caller.join();
  Ref<IActivityMonitor> monitor = Await(operations[0]);
  for (const auto& operation : operations) EXPECT_EQ(Await(operation), monitor);
  // Kept so that the deactivate and activate cycle below can be shown to leave the subscription
  // untouched.
  const platform::EventRegistrationToken token = ActivityMonitor::s_handlerToken.load();
  EXPECT_TRUE(ActivityMonitor::s_handlerRegistered);

  // A later call after a deactivation does not subscribe again either.
  Await(platform::As<ISensor>(monitor)->DeactivateAsync());
  Await(platform::As<ISensor>(monitor)->ActivateAsync());
  EXPECT_EQ(GetDefault(), monitor);
  EXPECT_EQ(ActivityMonitor::s_handlerToken.load(), token);

  monitor->ReadingChanged(m_calls.Handler(1));
  monitor->ReadingChangedEnabled(true);
  PushChange();
  // Exactly one call shows that there is a single subscription; a second one would deliver the
  // change twice, giving {1, 1}.
  EXPECT_EQ(m_calls.TakeHandlers(), std::vector<int>{1});
}

TEST_F(ActivityMonitorEventsTest, AfterCloseNothingIsRaisedAndNothingSubscribesAgain) {
  Ref<IActivityMonitor> monitor = GetDefault();
  monitor->ReadingChanged(m_calls.Handler(1));
  monitor->ReadingChangedEnabled(true);
  const platform::EventRegistrationToken token = ActivityMonitor::s_handlerToken.load();

  // After Close, pushes raise nothing. GetDefault still returns the same closed object, and the
  // static subscription flag and token stay unchanged, so nothing subscribes again.
  platform::As<IClosable>(monitor)->Close();
  PushChange();
  EXPECT_TRUE(m_calls.Take().empty());

  EXPECT_EQ(GetDefault(), monitor);
  EXPECT_TRUE(ActivityMonitor::s_handlerRegistered);
  EXPECT_EQ(ActivityMonitor::s_handlerToken.load(), token);
  PushChange();
  EXPECT_TRUE(m_calls.Take().empty());
  EXPECT_TRUE(m_service->HandlerFailures().empty());

  // Passes only if the member throws HResultError with kObjectClosed. Success is a failure, and
  // any other exception type escapes and fails the test.
  auto expectClosed = [](auto&& member) {
    try {
      member();
      ADD_FAILURE() << "a member of a closed monitor succeeded";
    } catch (const platform::HResultError& error) {
      EXPECT_EQ(error.Code(), platform::hresult::kObjectClosed);
    }
  };
  expectClosed([&] { monitor->ReadingChanged(m_calls.Handler(2)); });
  expectClosed([&] { monitor->ReadingChanged(token); });
  expectClosed([&] { monitor->ReadingChangedEnabled(); });
  expectClosed([&] { monitor->ReadingChangedEnabled(true); });
  expectClosed([&] { monitor->GetCurrentReadingAsync(); });
  expectClosed([&] { monitor->GetActivityAtAsync(DateTime{kNow}); });
  expectClosed([&] { monitor->GetActivityHistoryAsync(DateTime{kNow}, TimeSpan{kSecond}); });
}

TEST_F(ActivityMonitorEventsTest, CloseRemovesTheSubscriptionFromTheLink) {
  // The step counter creates the link without subscribing to it.
  Await(StepCounter::GetDefaultAsync());
  // LinkAccess shows whether the link has any MessageReceived handler: there is none after the
  // step counter, one after the activity monitor's GetDefault, and none again after Close.
  Ref<VeskServiceClientHelper> link = GetServiceHelperRef();
  ASSERT_TRUE(link);
  EXPECT_FALSE(LinkAccess::HasMessageReceivedHandlers(*link));

  Ref<IActivityMonitor> monitor = GetDefault();
  EXPECT_TRUE(LinkAccess::HasMessageReceivedHandlers(*link));

  platform::As<IClosable>(monitor)->Close();
  EXPECT_FALSE(LinkAccess::HasMessageReceivedHandlers(*link));
}

TEST_F(ActivityMonitorEventsTest, RaiseThroughTheDefaultInterfaceCallsEveryHandler) {
  Ref<IActivityMonitor> monitor = GetDefault();
  // This interface bypasses the gate, so handlers run without ReadingChangedEnabled(true) ever
  // being set.
  auto raiser = platform::TryAs<IActivityMonitorProtectedVirtuals>(monitor);
  ASSERT_TRUE(raiser);
  monitor->ReadingChanged(m_calls.Handler(1));
  monitor->ReadingChanged(m_calls.Handler(2));

  // The gate holds back the service's messages only; it stays closed here.
  // The handlers get the sender that the raise was given, whichever it is.
  for (const Ref<IActivityMonitor>& sender : {Ref<IActivityMonitor>(), monitor}) {
    // A null sender and the monitor both reach each handler unchanged, twice per pass and in the
    // order 1 then 2.
    raiser->RaiseReadingChanged(sender,
                                std::make_shared<ActivityMonitorReading>(Activity::Activity4, DateTime{kNow - 7}));
    std::vector<Calls::Call> calls = m_calls.Take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].handler, 1);
    EXPECT_EQ(calls[1].handler, 2);
    for (const Calls::Call& call : calls) {
      EXPECT_EQ(call.sender, sender);
      EXPECT_EQ(call.mode, Activity::Activity4);
      EXPECT_EQ(call.timestamp, kNow - 7);
    }
  }

  // After Close the raise finds no handler and does not fail.
  platform::As<IClosable>(monitor)->Close();
  // Close has removed every handler, so this raise calls no one and must not throw.
  raiser->RaiseReadingChanged(monitor, std::make_shared<ActivityMonitorReading>(Activity::Activity4, DateTime{kNow}));
  EXPECT_TRUE(m_calls.Take().empty());
}

TEST_F(ActivityMonitorEventsTest, SubscriptionDoesNotKeepTheMonitorAlive) {
  platform::WeakRef<IActivityMonitor> weak = GetDefault();
  // After this reset, the only strong references left are ones the pool thread may still hold for
  // a moment, so the wait below ends once those go.
  ActivityMonitor::s_instance.reset();
  // The pool thread that ran GetDefaultWorker may let its reference go a
  // moment after the operation completed; the deadline only guards against
  // a reference that is never let go.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!weak.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(weak.expired());

  // The final release tore the subscription down, from the link too; a
  // change now reaches no one and fails nothing.
  EXPECT_FALSE(LinkAccess::HasMessageReceivedHandlers(*GetServiceHelperRef()));
  PushChange();
  EXPECT_TRUE(m_service->HandlerFailures().empty());
}

TEST_F(ActivityMonitorEventsTest, ChangesArriveWhileHandlersComeAndGo) {
  Ref<IActivityMonitor> monitor = GetDefault();
  std::atomic<int> steadyCalls{0};
  monitor->ReadingChanged([&](const Ref<IActivityMonitor>&, const ReadingRef&) { ++steadyCalls; });
  monitor->ReadingChangedEnabled(true);

  // There is one pusher of 200 messages and four churners, each of which adds and removes a
  // handler 200 times; the latch of 5 releases them together.
  constexpr int kMessages = 200;
  constexpr int kChurners = 4;
  constexpr int kRounds = 200;
  std::latch start(kChurners + 1);
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    start.arrive_and_wait();
    for (int i = 0; i < kMessages; ++i) {
      m_service->Push(kActivityChangedMessage, platform::hresult::kOk, ActivityRecord(0x4, kNow + i));
    }
  });
  for (int t = 0; t < kChurners; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        platform::EventRegistrationToken token =
            monitor->ReadingChanged([](const Ref<IActivityMonitor>&, const ReadingRef& reading) {
              // A churn handler may or may not be called by a given change; if it is, it must see
              // the decoded mode of flags 0x4.
              EXPECT_EQ(reading->Mode(), Activity::Activity4);
            });
        monitor->ReadingChanged(token);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // All pushes are queued once the threads have been joined, and Drain waits until they are
  // delivered before the count is checked.
  m_service->Drain();

  // The steady handler must see every one of the 200 changes, neither lost nor doubled, while
  // other handlers are being added and removed.
  EXPECT_EQ(steadyCalls.load(), kMessages);
  EXPECT_TRUE(m_service->HandlerFailures().empty());
}

// --- The simulated device -----------------------------------------------------

TEST(ActivityMonitorOnSimulatedDevice, LiveChangesReachTheAppsHandler) {
  Vesk::Testing::SimulatedDeviceOptions options;
  // A fixed seed and a live change every 20 ms.
  options.seed = 11;
  options.liveActivityInterval = std::chrono::milliseconds(20);
  Vesk::Testing::UseSimulatedDevice(options);

  // Taken before GetDefaultAsync, so any live change delivered afterwards must carry a time stamp
  // no earlier than this.
  const int64_t now = platform::GetSystemTimeAsFileTime();
  Ref<IActivityMonitor> monitor = Await(ActivityMonitor::GetDefaultAsync());
  auto history =
      Await(monitor->GetActivityHistoryAsync(DateTime{now - 24 * 3600 * kSecond}, TimeSpan{24 * 3600 * kSecond}));
  EXPECT_GT(history->Size(), 0u);

  // Shared with the handler: a raise already under way may still call it
  // after the test has closed the monitor.
  struct FirstChange {
    std::promise<std::pair<Ref<IActivityMonitor>, ReadingRef>> promise;
    std::once_flag once;
  };
  // The handler captures the shared_ptr by value, so the state outlives this frame, and call_once
  // stops a second change from setting the promise again, which would throw.
  auto first = std::make_shared<FirstChange>();
  monitor->ReadingChanged([first](const Ref<IActivityMonitor>& sender, const ReadingRef& reading) {
    std::call_once(first->once, [&] { first->promise.set_value({sender, reading}); });
  });
  monitor->ReadingChangedEnabled(true);

  auto change = first->promise.get_future();
  // Only a guard against hanging; a change is due every 20 ms.
  ASSERT_EQ(change.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Switch the live changes off at once, so that none is still being
  // delivered while the process ends.
  Await(platform::As<ISensor>(monitor)->DeactivateAsync());

  auto [sender, reading] = change.get();
  // The first change must come from this monitor, carry a real mode, and have a time stamp at or
  // after now.
  EXPECT_EQ(sender, monitor);
  ASSERT_TRUE(reading);
  EXPECT_NE(reading->Mode(), Activity::None);
  EXPECT_GE(reading->Timestamp().UniversalTime, now);
  platform::As<IClosable>(monitor)->Close();
}

}  // namespace
}  // namespace Orvel::Kinet
