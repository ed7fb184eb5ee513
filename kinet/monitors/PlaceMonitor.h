// PlaceMonitor: the monitor through which apps read what the sensor service
// knows about places: the known places (all of them, the home, the work
// place, one place by id; messages 3003, 3013 or 3014, chosen by the
// service's capabilities) and the places visited in a period or at a time
// (message 3015).
//
// The monitor keeps no state between calls: every query sends its own
// request and builds new places and a new vector. Members may be called on
// any thread; each query runs as one task on the pool and waits there for its
// request and for the public queries of this monitor that it calls.
#pragma once

#include <cstdint>

#include "monitors/MonitorFrame.h"
#include "orvel/kinet/Monitors.h"
#include "platform/Activation.h"
#include "platform/Collections.h"

namespace Orvel::Kinet {

class PlaceMonitor final : public MonitorFrame<PlaceMonitor, IPlaceMonitorPublicNonVirtuals, IPlaceMonitor> {
 public:
  using PlaceRef = Ref<IPlacePublicNonVirtuals>;
  using PlaceList = Ref<IVector<PlaceRef>>;

  static constexpr char16_t kRuntimeClassName[] = u"Orvel.Kinet.PlaceMonitor";
  static constexpr char16_t kFactoryClassName[] = u"Orvel.Kinet.__PlaceMonitorActivationFactory";
  // The place and track-point monitors have swapped numbers in the two
  // enumerations: the registry gets 3, KinetHelper gets 2.
  static constexpr HIDClientId kClientId = HIDClientId::PlaceMonitor;
  static constexpr SensorType kSensorType = SensorType::PlaceMonitor;
  static constexpr MonitorEventTexts kFrameEvents{
      u"PlaceMonitor::GetDefaultAsync()",
      u"PlaceMonitor::IsSupportedAsync()",
      u"PlaceMonitor::ActivateAsync()",
      u"PlaceMonitor::DeactivateAsync()",
  };
  static constexpr char16_t kGetKnownPlacesEvent[] = u"PlaceMonitor::GetKnownPlacesAsync()";
  static constexpr char16_t kGetHomeEvent[] = u"PlaceMonitor::GetHomeAsync()";
  static constexpr char16_t kGetWorkEvent[] = u"PlaceMonitor::GetWorkAsync()";
  static constexpr char16_t kGetKnownPlaceEvent[] = u"PlaceMonitor::GetKnownPlaceAsync()";
  static constexpr char16_t kGetPlaceHistoryEvent[] = u"PlaceMonitor::GetPlaceHistoryAsync()";
  static constexpr char16_t kGetPlaceAtEvent[] = u"PlaceMonitor::GetPlaceAtAsync()";
  static constexpr char16_t kGetKnownPlacesV1Event[] = u"PlaceMonitor::GetKnownPlacesV1()";
  static constexpr char16_t kGetKnownPlacesV3Event[] = u"PlaceMonitor::GetKnownPlacesV3()";

  // The highest PlaceKind that the known-places queries keep; records of a
  // larger kind (read unsigned) are dropped from those lists only.
  static constexpr uint32_t kHighestKnownPlaceKind = 5;

  // IPlaceMonitor
  // The known places in reply order, without records of an unknown kind; an
  // empty list when the service answers "not found".
  Ref<IAsyncOperation<PlaceList>> GetKnownPlacesAsync() override;
  // The first known place of kind Home, Work or with the id; null when there
  // is none. Each fails as GetKnownPlacesAsync does.
  Ref<IAsyncOperation<PlaceRef>> GetHomeAsync() override;
  Ref<IAsyncOperation<PlaceRef>> GetWorkAsync() override;
  Ref<IAsyncOperation<PlaceRef>> GetKnownPlaceAsync(uint32_t id) override;
  // The places visited from start to start + span (the sum wraps; nothing is
  // clamped), every kind included.
  Ref<IAsyncOperation<PlaceList>> GetPlaceHistoryAsync(DateTime start, TimeSpan span) override;
  // The first place of the history of {time, time}; null when it is empty.
  Ref<IAsyncOperation<PlaceRef>> GetPlaceAtAsync(DateTime time) override;

 private:
  friend class MonitorFrame<PlaceMonitor, IPlaceMonitorPublicNonVirtuals, IPlaceMonitor>;

  PlaceMonitor() = default;
  ~PlaceMonitor() override = default;

  PlaceList GetKnownPlacesWorker();
  PlaceRef GetHomeWorker();
  PlaceRef GetWorkWorker();
  PlaceRef GetKnownPlaceWorker(uint32_t id);
  PlaceList GetPlaceHistoryWorker(DateTime start, TimeSpan span);
  PlaceRef GetPlaceAtWorker(DateTime time);

  // The known places in the first record form: message 3013 when the
  // service reports the second form, else 3003. Runs on the task's thread.
  static PlaceList GetKnownPlacesV1();
  // The known places in the third record form, message 3014. Runs on the
  // task's thread.
  static PlaceList GetKnownPlacesV3();
  // The first known place that matches; null when none does.
  template <class Matches>
  PlaceRef FirstKnownPlace(Matches matches);
};

// The factory of "Orvel.Kinet.PlaceMonitor" for the class table: carries the
// statics; ActivateInstance fails with E_NOTIMPL.
platform::Ref<platform::IActivationFactory> MakePlaceMonitorFactory();

}  // namespace Orvel::Kinet
