// Public record classes of Orvel.Kinet: their default interfaces (a getter
// and a setter per property, in property order) and factory interfaces.
// Records are plain holders of values, without locks; apps may create them
// through their activation factories.
#pragma once

#include <cstdint>

#include "orvel/kinet/Enums.h"
#include "platform/Object.h"
#include "platform/Time.h"

namespace Orvel::Kinet {

using platform::DateTime;
using platform::Ref;
using platform::TimeSpan;

// Runtime class names of the five record classes. Each string equals the name under which
// ClassTable.cpp registers that record's factory, so a rename must be made in both places.
inline constexpr char16_t kActivityMonitorReadingClass[] = u"Orvel.Kinet.ActivityMonitorReading";
inline constexpr char16_t kStepCounterReadingClass[] = u"Orvel.Kinet.StepCounterReading";
inline constexpr char16_t kStepCountClass[] = u"Orvel.Kinet.StepCount";
inline constexpr char16_t kPlaceClass[] = u"Orvel.Kinet.Place";
inline constexpr char16_t kTrackPointClass[] = u"Orvel.Kinet.TrackPoint";

// Default interface of an activity reading. Each property is a const getter plus a setter
// overloaded on the same name, so a read and a write differ only in their arguments.
class IActivityMonitorReadingPublicNonVirtuals : public virtual platform::IInspectable {
 public:
  virtual Activity Mode() const = 0;
  virtual void Mode(Activity value) = 0;
  virtual DateTime Timestamp() const = 0;
  virtual void Timestamp(DateTime value) = 0;
};

class IActivityMonitorReadingFactory : public virtual platform::IInspectable {
 public:
  // Takes both properties in property order and returns the new record through its default
  // interface.
  virtual Ref<IActivityMonitorReadingPublicNonVirtuals> Create1(Activity mode, DateTime timestamp) = 0;
};

// Holds the same four step properties as the step-counter reading below, in the same order, but
// has no Timestamp.
class IStepCountPublicNonVirtuals : public virtual platform::IInspectable {
 public:
  virtual uint32_t FirstStepCount() const = 0;
  virtual void FirstStepCount(uint32_t value) = 0;
  virtual TimeSpan FirstStepDuration() const = 0;
  virtual void FirstStepDuration(TimeSpan value) = 0;
  virtual uint32_t SecondStepCount() const = 0;
  virtual void SecondStepCount(uint32_t value) = 0;
  virtual TimeSpan SecondStepDuration() const = 0;
  virtual void SecondStepDuration(TimeSpan value) = 0;
};

class IStepCountFactory : public virtual platform::IInspectable {
 public:
  // Takes all four properties in property order.
  virtual Ref<IStepCountPublicNonVirtuals> Create1(uint32_t firstStepCount, TimeSpan firstStepDuration,
                                                   uint32_t secondStepCount, TimeSpan secondStepDuration) = 0;
};

// Holds a StepCount's four properties followed by a Timestamp. The two interfaces share no base,
// so code written against one cannot take the other.
class IStepCounterReadingPublicNonVirtuals : public virtual platform::IInspectable {
 public:
  virtual uint32_t FirstStepCount() const = 0;
  virtual void FirstStepCount(uint32_t value) = 0;
  virtual TimeSpan FirstStepDuration() const = 0;
  virtual void FirstStepDuration(TimeSpan value) = 0;
  virtual uint32_t SecondStepCount() const = 0;
  virtual void SecondStepCount(uint32_t value) = 0;
  virtual TimeSpan SecondStepDuration() const = 0;
  virtual void SecondStepDuration(TimeSpan value) = 0;
  virtual DateTime Timestamp() const = 0;
  virtual void Timestamp(DateTime value) = 0;
};

class IStepCounterReadingFactory : public virtual platform::IInspectable {
 public:
  // Takes all five properties in property order, with the timestamp last.
  virtual Ref<IStepCounterReadingPublicNonVirtuals> Create1(uint32_t firstStepCount, TimeSpan firstStepDuration,
                                                            uint32_t secondStepCount, TimeSpan secondStepDuration,
                                                            DateTime timestamp) = 0;
};

// Default interface of a place. It has eight properties, and Create1 of the factory sets only the
// first four of them.
class IPlacePublicNonVirtuals : public virtual platform::IInspectable {
 public:
  virtual uint32_t Id() const = 0;
  virtual void Id(uint32_t value) = 0;
  virtual PlaceKind Kind() const = 0;
  virtual void Kind(PlaceKind value) = 0;
  virtual Coordinates Position() const = 0;
  virtual void Position(Coordinates value) = 0;
  virtual double Value() const = 0;
  virtual void Value(double value) = 0;
  virtual DateTime Timestamp() const = 0;
  virtual void Timestamp(DateTime value) = 0;
  virtual TimeSpan FirstDuration() const = 0;
  virtual void FirstDuration(TimeSpan value) = 0;
  virtual TimeSpan SecondDuration() const = 0;
  virtual void SecondDuration(TimeSpan value) = 0;
  virtual uint32_t Number() const = 0;
  virtual void Number(uint32_t value) = 0;
};

class IPlaceFactory : public virtual platform::IInspectable {
 public:
  // Sets Id, Kind, Position and Value. Timestamp, the two durations and Number must be set
  // afterwards through their setters when they are needed.
  virtual Ref<IPlacePublicNonVirtuals> Create1(uint32_t id, PlaceKind kind, Coordinates position, double value) = 0;
  // Takes all eight properties in property order, which is also the order of the getters above.
  virtual Ref<IPlacePublicNonVirtuals> Create2(uint32_t id, PlaceKind kind, Coordinates position, double value,
                                               DateTime timestamp, TimeSpan firstDuration, TimeSpan secondDuration,
                                               uint32_t number) = 0;
};

// Default interface of a track point. The property order here differs from the parameter order of
// every factory method below, so match arguments by name.
class ITrackPointPublicNonVirtuals : public virtual platform::IInspectable {
 public:
  virtual uint32_t Number() const = 0;
  virtual void Number(uint32_t value) = 0;
  virtual Coordinates Position() const = 0;
  virtual void Position(Coordinates value) = 0;
  virtual DateTime Timestamp() const = 0;
  virtual void Timestamp(DateTime value) = 0;
  virtual TimeSpan Duration() const = 0;
  virtual void Duration(TimeSpan value) = 0;
  virtual double Value() const = 0;
  virtual void Value(double value) = 0;
  virtual Activity Mode() const = 0;
  virtual void Mode(Activity value) = 0;
  virtual double SecondValue() const = 0;
  virtual void SecondValue(double value) = 0;
};

class ITrackPointFactory : public virtual platform::IInspectable {
 public:
  // Has no number, mode or second value. It takes value before duration and timestamp, which is
  // the reverse of the getters' order of Timestamp, Duration and Value.
  virtual Ref<ITrackPointPublicNonVirtuals> Create1(Coordinates position, double value, TimeSpan duration,
                                                    DateTime timestamp) = 0;
  // The same as Create1, with number added in front.
  virtual Ref<ITrackPointPublicNonVirtuals> Create2(uint32_t number, Coordinates position, double value,
                                                    TimeSpan duration, DateTime timestamp) = 0;
  // Sets all seven properties. After number and position the order is value, duration and
  // timestamp, and mode and secondValue come last as in the property list.
  virtual Ref<ITrackPointPublicNonVirtuals> Create3(uint32_t number, Coordinates position, double value,
                                                    TimeSpan duration, DateTime timestamp, Activity mode,
                                                    double secondValue) = 0;
  // Fails with E_INVALIDARG for a null source.
  virtual Ref<ITrackPointPublicNonVirtuals> Create4(const Ref<ITrackPointPublicNonVirtuals>& source) = 0;
};

}  // namespace Orvel::Kinet
