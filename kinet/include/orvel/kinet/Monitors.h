// Public sensor monitors of Orvel.Kinet: ISensor, each monitor's default and
// own interfaces, and the statics on each monitor's activation factory.
// Monitors are reached only through GetDefaultAsync; every asynchronous
// member returns at once and runs on the thread pool. After Close (IClosable)
// every member of ISensor and of a monitor's own interface fails with
// RO_E_CLOSED.
#pragma once

#include <cstdint>

#include "orvel/kinet/Enums.h"
#include "orvel/kinet/Records.h"
#include "platform/Async.h"
#include "platform/Collections.h"
#include "platform/Event.h"
#include "platform/Object.h"

namespace Orvel::Kinet {

using platform::IAsyncAction;
using platform::IAsyncOperation;
using platform::IVector;
using platform::Ref;

inline constexpr char16_t kActivityMonitorClass[] = u"Orvel.Kinet.ActivityMonitor";
inline constexpr char16_t kStepCounterClass[] = u"Orvel.Kinet.StepCounter";
inline constexpr char16_t kPlaceMonitorClass[] = u"Orvel.Kinet.PlaceMonitor";
inline constexpr char16_t kTrackPointMonitorClass[] = u"Orvel.Kinet.TrackPointMonitor";

class IClosable : public virtual platform::IInspectable {
 public:
  virtual void Close() = 0;
};

class ISensor : public virtual platform::IInspectable {
 public:
  virtual SensorType Type() const = 0;
  virtual Ref<IAsyncAction> ActivateAsync() = 0;
  virtual Ref<IAsyncAction> DeactivateAsync() = 0;
};

class IActivityMonitor;

// (monitor, new reading)
using ActivityReadingChangedEventHandler =
    platform::Delegate<const Ref<IActivityMonitor>&, const Ref<IActivityMonitorReadingPublicNonVirtuals>&>;

// The default interfaces of the monitor classes. Only the activity
// monitor's has a member, the raise of its ReadingChanged event, which is
// there for the component's own use.
class IActivityMonitorProtectedVirtuals : public virtual platform::IInspectable {
 public:
  // Calls every ReadingChanged handler in turn with sender and reading, on
  // the calling thread, whether or not ReadingChangedEnabled is set. A
  // handler whose target is gone is dropped; any other failure of a handler
  // ends the raise and propagates. After Close no handler is left to call.
  virtual void RaiseReadingChanged(const Ref<IActivityMonitor>& sender,
                                   const Ref<IActivityMonitorReadingPublicNonVirtuals>& reading) = 0;
};

class IStepCounterPublicNonVirtuals : public virtual platform::IInspectable {};
class IPlaceMonitorPublicNonVirtuals : public virtual platform::IInspectable {};
class ITrackPointMonitorPublicNonVirtuals : public virtual platform::IInspectable {};

class IActivityMonitor : public virtual platform::IInspectable {
 public:
  virtual platform::EventRegistrationToken ReadingChanged(ActivityReadingChangedEventHandler handler) = 0;
  virtual void ReadingChanged(platform::EventRegistrationToken token) = 0;
  virtual bool ReadingChangedEnabled() const = 0;
  virtual void ReadingChangedEnabled(bool value) = 0;
  virtual Ref<IAsyncOperation<Ref<IActivityMonitorReadingPublicNonVirtuals>>> GetCurrentReadingAsync() = 0;
  virtual Ref<IAsyncOperation<Ref<IVector<Ref<IActivityMonitorReadingPublicNonVirtuals>>>>> GetActivityHistoryAsync(
      DateTime start, TimeSpan span) = 0;
  virtual Ref<IAsyncOperation<Ref<IActivityMonitorReadingPublicNonVirtuals>>> GetActivityAtAsync(DateTime time) = 0;
};

class IStepCounter : public virtual platform::IInspectable {
 public:
  virtual Ref<IAsyncOperation<Ref<IStepCounterReadingPublicNonVirtuals>>> GetCurrentReadingAsync() = 0;
  virtual Ref<IAsyncOperation<Ref<IStepCountPublicNonVirtuals>>> GetStepCountForRangeAsync(DateTime start,
                                                                                           TimeSpan span) = 0;
  virtual Ref<IAsyncOperation<Ref<IVector<Ref<IStepCounterReadingPublicNonVirtuals>>>>> GetStepCountHistoryAsync(
      DateTime start, TimeSpan span) = 0;
  virtual Ref<IAsyncOperation<Ref<IStepCounterReadingPublicNonVirtuals>>> GetStepCountAtAsync(DateTime time) = 0;
};

class IPlaceMonitor : public virtual platform::IInspectable {
 public:
  virtual Ref<IAsyncOperation<Ref<IVector<Ref<IPlacePublicNonVirtuals>>>>> GetKnownPlacesAsync() = 0;
  virtual Ref<IAsyncOperation<Ref<IPlacePublicNonVirtuals>>> GetHomeAsync() = 0;
  virtual Ref<IAsyncOperation<Ref<IPlacePublicNonVirtuals>>> GetWorkAsync() = 0;
  virtual Ref<IAsyncOperation<Ref<IPlacePublicNonVirtuals>>> GetKnownPlaceAsync(uint32_t id) = 0;
  virtual Ref<IAsyncOperation<Ref<IVector<Ref<IPlacePublicNonVirtuals>>>>> GetPlaceHistoryAsync(DateTime start,
                                                                                                TimeSpan span) = 0;
  virtual Ref<IAsyncOperation<Ref<IPlacePublicNonVirtuals>>> GetPlaceAtAsync(DateTime time) = 0;
};

class ITrackPointMonitor : public virtual platform::IInspectable {
 public:
  virtual Ref<IAsyncOperation<Ref<IVector<Ref<ITrackPointPublicNonVirtuals>>>>> GetTrackPointsAsync(DateTime start,
                                                                                                    TimeSpan span) = 0;
  virtual Ref<IAsyncOperation<Ref<ITrackPointPublicNonVirtuals>>> GetPointAtAsync(DateTime time) = 0;
};

// Statics of each monitor, on its activation factory: T is the monitor's own
// interface (IActivityMonitor, IStepCounter, IPlaceMonitor or
// ITrackPointMonitor), through which GetDefaultAsync hands out the monitor;
// the object also implements its default interface, ISensor and IClosable.
template <class T>
class IMonitorStatics : public virtual platform::IInspectable {
 public:
  virtual Ref<IAsyncOperation<Ref<T>>> GetDefaultAsync() = 0;
  virtual Ref<IAsyncOperation<bool>> IsSupportedAsync() = 0;
};

using IActivityMonitorStatics = IMonitorStatics<IActivityMonitor>;
using IStepCounterStatics = IMonitorStatics<IStepCounter>;
using IPlaceMonitorStatics = IMonitorStatics<IPlaceMonitor>;
using ITrackPointMonitorStatics = IMonitorStatics<ITrackPointMonitor>;

}  // namespace Orvel::Kinet
