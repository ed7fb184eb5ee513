// ActivityMonitor: the monitor through which apps read what the user is
// doing: the current activity (message 2001), the activity at a time
// (message 2002), the activities of a period within the last ten days
// (message 2003), and, through ReadingChanged, each change of activity that
// the sensor service reports on its own (the unsolicited message 16).
//
// Queries keep nothing after they complete. The one instance subscribes to
// the link's unsolicited messages once per process, through a weak
// reference, the first time GetDefaultAsync succeeds; closing it (or its
// final release) removes that subscription for good.
//
// Threads: members may be called on any thread; each query runs as one task
// on the pool. ReadingChanged handlers run on the client library's delivery
// thread; add and remove take the event's own lock, and a raise calls a
// snapshot of the handlers outside it, so a handler may add or remove
// handlers.
#pragma once

#include <atomic>
#include <cstdint>

#include "monitors/MonitorFrame.h"
#include "orvel/kinet/Monitors.h"
#include "platform/Activation.h"
#include "platform/Collections.h"
#include "platform/Event.h"
#include "service/HIDMessage.h"
#include "service/VeskServiceClientHelper.h"

namespace Orvel::Kinet {

class ActivityMonitorReading;

class ActivityMonitor final
    : public MonitorFrame<ActivityMonitor, IActivityMonitorProtectedVirtuals, IActivityMonitor> {
 public:
  static constexpr char16_t kRuntimeClassName[] = u"Orvel.Kinet.ActivityMonitor";
  static constexpr char16_t kFactoryClassName[] = u"Orvel.Kinet.__ActivityMonitorActivationFactory";
  static constexpr HIDClientId kClientId = HIDClientId::ActivityMonitor;
  static constexpr SensorType kSensorType = SensorType::ActivityMonitor;
  static constexpr MonitorEventTexts kFrameEvents{
      u"ActivityMonitor::GetDefaultAsync()",
      u"ActivityMonitor::IsSupportedAsync()",
      u"ActivityMonitor::ActivateAsync()",
      u"ActivityMonitor::DeactivateAsync()",
  };
  static constexpr char16_t kGetCurrentReadingEvent[] = u"ActivityMonitor::GetCurrentReadingAsync()";
  static constexpr char16_t kGetActivityHistoryEvent[] = u"ActivityMonitor::GetActivityHistoryAsync()";
  static constexpr char16_t kGetActivityAtEvent[] = u"ActivityMonitor::GetActivityAtAsync()";

  // How far back the history reaches from now, one day, and the most whole
  // days that are asked in one range (longer periods go in two halves).
  static constexpr int64_t kHistoryWindowTicks = 8'640'000'000'000;
  static constexpr int64_t kDayTicks = 864'000'000'000;
  static constexpr uint64_t kMostDaysInOneRange = 5;

  // IActivityMonitorProtectedVirtuals. Unlike the members of
  // IActivityMonitor it does not fail after Close: a message that was on its
  // way when the monitor closed then finds no handler left, not a failure.
  void RaiseReadingChanged(const Ref<IActivityMonitor>& sender,
                           const Ref<IActivityMonitorReadingPublicNonVirtuals>& reading) override;

  // IActivityMonitor
  // ReadingChanged add: handler must not be empty (E_POINTER).
  platform::EventRegistrationToken ReadingChanged(ActivityReadingChangedEventHandler handler) override;
  // ReadingChanged remove: an unknown token does nothing.
  void ReadingChanged(platform::EventRegistrationToken token) override;
  // The gate of ReadingChanged: false until an app sets it; while false,
  // reported changes are dropped.
  bool ReadingChangedEnabled() const override;
  void ReadingChangedEnabled(bool value) override;
  // The service's current reading; null when it has none.
  Ref<IAsyncOperation<Ref<IActivityMonitorReadingPublicNonVirtuals>>> GetCurrentReadingAsync() override;
  // The readings of [start, start + span], clamped to the last ten days
  // before now. Fails with E_INVALIDARG "Invalid input parameter(s)" before
  // any request when nothing of the period is left after clamping.
  Ref<IAsyncOperation<Ref<IVector<Ref<IActivityMonitorReadingPublicNonVirtuals>>>>> GetActivityHistoryAsync(
      DateTime start, TimeSpan span) override;
  // The reading at time, which is sent as it stands; null when the service
  // has none.
  Ref<IAsyncOperation<Ref<IActivityMonitorReadingPublicNonVirtuals>>> GetActivityAtAsync(DateTime time) override;

  // A new reading from the 24-byte wire record at record, or null for null.
  // REQUIRES: record is null or points at 24 readable bytes.
  static Ref<ActivityMonitorReading> CreateReading(const uint8_t* record);

  // Set once the instance subscribed to the link's unsolicited messages;
  // never cleared, so a closed monitor is never subscribed again. Written
  // only by the frame's GetDefaultWorker (one at a time); the token before
  // the flag.
  static inline std::atomic<bool> s_handlerRegistered{false};
  static inline std::atomic<platform::EventRegistrationToken> s_handlerToken{};

 private:
  friend class MonitorFrame<ActivityMonitor, IActivityMonitorProtectedVirtuals, IActivityMonitor>;
  using ReadingRef = Ref<IActivityMonitorReadingPublicNonVirtuals>;

  ActivityMonitor() = default;
  ~ActivityMonitor() override = default;

  // Frame hooks. OnConnected subscribes s_instance once per process;
  // OnClose is the monitor's teardown, run exactly once by Close or the
  // final release: it removes the subscription and drops every handler.
  static void OnConnected();
  void OnClose() noexcept;

  ReadingRef GetCurrentReadingWorker();
  Ref<IVector<ReadingRef>> GetActivityHistoryWorker(DateTime start, TimeSpan span);
  ReadingRef GetActivityAtWorker(DateTime time);

  // Message 2002 with the 8 bytes at time as its payload; fills reply,
  // status and length.
  static void RequestReadingAt(VeskServiceClientHelper& link, ReplyBuffer<HIDMessage::ActivityMonitorReading>& reply,
                               int32_t& status, uint32_t& length, const int64_t* time);

  // The link's handler for every message that answers no request, on the
  // client library's delivery thread. Turns message 16 with status 0 and a
  // whole record into ReadingChanged while the gate is open; drops anything
  // else. A failure of a library call or of a handler propagates to the link.
  void OnMessageReceived(const Ref<VeskServiceClientHelper::IVeskServiceClient>& sender,
                         const Ref<VeskServiceClientHelper::IVeskMessageEventArgs>& args);

  platform::Event<const Ref<IActivityMonitor>&, const ReadingRef&> m_readingChanged;
  std::atomic<bool> m_readingChangedEnabled{false};
  // The link that the subscription went to; weak, so that a teardown at
  // unload never touches a link that is already gone. Written before
  // s_handlerRegistered is set.
  platform::WeakRef<VeskServiceClientHelper> m_subscribedLink;
};

// The factory of "Orvel.Kinet.ActivityMonitor" for the class table: carries
// the statics; ActivateInstance fails with E_NOTIMPL.
platform::Ref<platform::IActivationFactory> MakeActivityMonitorFactory();

}  // namespace Orvel::Kinet
