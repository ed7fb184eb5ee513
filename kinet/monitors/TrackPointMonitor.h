// TrackPointMonitor: the monitor through which apps read the located points
// of a track that the sensor service recorded: every point of a period
// (message 3006, 3009 or 3016, chosen by the service's capabilities) and the
// point at an instant.
//
// The monitor keeps no state between calls: every query sends its own
// request and builds new points and a new vector. Members may be called on
// any thread; each query runs as one task on the pool and waits there for its
// request and for the public query of this monitor that it calls.
#pragma once

#include "monitors/MonitorFrame.h"
#include "orvel/kinet/Monitors.h"
#include "platform/Activation.h"
#include "platform/Collections.h"

namespace Orvel::Kinet {

class TrackPointMonitor final
    : public MonitorFrame<TrackPointMonitor, ITrackPointMonitorPublicNonVirtuals, ITrackPointMonitor> {
 public:
  using PointRef = Ref<ITrackPointPublicNonVirtuals>;
  using PointList = Ref<IVector<PointRef>>;

  static constexpr char16_t kRuntimeClassName[] = u"Orvel.Kinet.TrackPointMonitor";
  static constexpr char16_t kFactoryClassName[] = u"Orvel.Kinet.__TrackPointMonitorActivationFactory";
  // The place and track-point monitors have swapped numbers in the two
  // enumerations: the registry gets 2, KinetHelper gets 3.
  static constexpr HIDClientId kClientId = HIDClientId::TrackPointMonitor;
  static constexpr SensorType kSensorType = SensorType::TrackPointMonitor;
  static constexpr MonitorEventTexts kFrameEvents{
      u"TrackPointMonitor::GetDefaultAsync()",
      u"TrackPointMonitor::IsSupportedAsync()",
      u"TrackPointMonitor::ActivateAsync()",
      u"TrackPointMonitor::DeactivateAsync()",
  };
  static constexpr char16_t kGetTrackPointsEvent[] = u"TrackPointMonitor::GetTrackPointsAsync()";
  static constexpr char16_t kGetPointAtEvent[] = u"TrackPointMonitor::GetPointAtAsync()";

  // ITrackPointMonitor
  // The points from start to start + span (the sum wraps; nothing is
  // clamped) in reply order. Fails with 0x80070490 without a message when the
  // service answers "not found".
  Ref<IAsyncOperation<PointList>> GetTrackPointsAsync(DateTime start, TimeSpan span) override;
  // The first point of the track of {time, time}, whatever its time stamp;
  // null when there is none.
  Ref<IAsyncOperation<PointRef>> GetPointAtAsync(DateTime time) override;

 private:
  friend class MonitorFrame<TrackPointMonitor, ITrackPointMonitorPublicNonVirtuals, ITrackPointMonitor>;

  TrackPointMonitor() = default;
  ~TrackPointMonitor() override = default;

  PointList GetTrackPointsWorker(DateTime start, TimeSpan span);
  PointRef GetPointAtWorker(DateTime time);

  // One query each, in the record form of messages 3006, 3009 and 3016. They
  // read nothing of the monitor.
  static PointList GetTrackPointsV1(DateTime start, TimeSpan span);
  static PointList GetTrackPointsV2(DateTime start, TimeSpan span);
  static PointList GetTrackPointsV3(DateTime start, TimeSpan span);
};

// The factory of "Orvel.Kinet.TrackPointMonitor" for the class table: carries
// the statics; ActivateInstance fails with E_NOTIMPL.
platform::Ref<platform::IActivationFactory> MakeTrackPointMonitorFactory();

}  // namespace Orvel::Kinet
