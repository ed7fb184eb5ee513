// StepCounter: the monitor through which apps read the step counter of the
// sensor service: the current reading (message 1001), the reading at a time
// (message 1002), the readings of a period (message 1003) and the step count
// over a range, combined from those readings.
//
// The monitor keeps no state between calls: every query sends its own
// requests and builds new records. Members may be called on any thread; each
// query runs as one task on the pool and waits there for its requests and
// for the public queries of this monitor that it calls.
#pragma once

#include <cstdint>

#include "monitors/MonitorFrame.h"
#include "orvel/kinet/Monitors.h"
#include "platform/Activation.h"
#include "platform/Collections.h"
#include "service/HIDMessage.h"
#include "service/VeskServiceClientHelper.h"

namespace Orvel::Kinet {

class StepCounter final : public MonitorFrame<StepCounter, IStepCounterPublicNonVirtuals, IStepCounter> {
 public:
  static constexpr char16_t kRuntimeClassName[] = u"Orvel.Kinet.StepCounter";
  static constexpr char16_t kFactoryClassName[] = u"Orvel.Kinet.__StepCounterActivationFactory";
  static constexpr HIDClientId kClientId = HIDClientId::StepCounter;
  static constexpr SensorType kSensorType = SensorType::StepCounter;
  static constexpr MonitorEventTexts kFrameEvents{
      u"StepCounter::GetDefaultAsync()",
      u"StepCounter::IsSupportedAsync()",
      u"StepCounter::ActivateAsync()",
      u"StepCounter::DeactivateAsync()",
  };
  static constexpr char16_t kGetCurrentReadingEvent[] = u"StepCounter::GetCurrentReadingAsync()";
  static constexpr char16_t kGetStepCountForRangeEvent[] = u"StepCounter::GetStepCountForRangeAsync()";
  static constexpr char16_t kGetStepCountHistoryEvent[] = u"StepCounter::GetStepCountHistoryAsync()";
  static constexpr char16_t kGetStepCountAtEvent[] = u"StepCounter::GetStepCountAtAsync()";

  // The shortest range that GetStepCountForRangeAsync accepts when the
  // service reports none, in minutes.
  static constexpr uint32_t kDefaultMinimumRangeMinutes = 5;

  // IStepCounter
  // The service's current reading, its time stamp as received; null when
  // the service has none.
  Ref<IAsyncOperation<Ref<IStepCounterReadingPublicNonVirtuals>>> GetCurrentReadingAsync() override;
  // The end reading minus the start reading, field by field; all zeros when
  // any field decreased; null when either reading is missing. Fails with
  // E_INVALIDARG "Invalid input parameter(s)" for a span below the minimum
  // range unless the end is within the last second.
  Ref<IAsyncOperation<Ref<IStepCountPublicNonVirtuals>>> GetStepCountForRangeAsync(DateTime start,
                                                                                   TimeSpan span) override;
  // The readings of the period, time stamps cut to their whole second; when
  // the service reports none, the reading at start if there is one.
  Ref<IAsyncOperation<Ref<IVector<Ref<IStepCounterReadingPublicNonVirtuals>>>>> GetStepCountHistoryAsync(
      DateTime start, TimeSpan span) override;
  // The reading at time, its time stamp cut to its whole second; within the
  // last second before now, the current reading instead. Null when the
  // service has none.
  Ref<IAsyncOperation<Ref<IStepCounterReadingPublicNonVirtuals>>> GetStepCountAtAsync(DateTime time) override;

 private:
  friend class MonitorFrame<StepCounter, IStepCounterPublicNonVirtuals, IStepCounter>;

  StepCounter() = default;
  ~StepCounter() override = default;

  Ref<IStepCounterReadingPublicNonVirtuals> GetCurrentReadingWorker();
  Ref<IStepCountPublicNonVirtuals> GetStepCountForRangeWorker(DateTime start, TimeSpan span);
  Ref<IVector<Ref<IStepCounterReadingPublicNonVirtuals>>> GetStepCountHistoryWorker(DateTime start, TimeSpan span);
  Ref<IStepCounterReadingPublicNonVirtuals> GetStepCountAtWorker(DateTime time);

  // Message 1002 with the 8 bytes at time as its payload; fills reply,
  // status and length.
  static void RequestReadingAt(VeskServiceClientHelper& link, ReplyBuffer<HIDMessage::StepCounterReading>& reply,
                               int32_t& status, uint32_t& length, const int64_t* time);
};

// The factory of "Orvel.Kinet.StepCounter" for the class table: carries the
// statics; ActivateInstance fails with E_NOTIMPL.
platform::Ref<platform::IActivationFactory> MakeStepCounterFactory();

}  // namespace Orvel::Kinet
