// TrackPoint: one located point of a track, with its activation factory.
//
// A plain holder of values: no lock, no thread affinity. The track-point
// monitor builds points on worker threads (the five-value constructor for
// first- and second-form records, the seven-value one for third-form
// records) and hands them out shared; apps create them through the factory.
//
// The value constructors take value, duration, timestamp: the reverse of the
// property order of these three.
#pragma once

#include <cstdint>

#include "module/ModuleObject.h"
#include "orvel/kinet/Records.h"
#include "platform/Activation.h"

namespace Orvel::Kinet {

class TrackPoint final : public ITrackPointPublicNonVirtuals, public ModuleObject {
 public:
  // Every value 0, Mode Activity::None.
  TrackPoint() = default;
  TrackPoint(Coordinates position, double value, TimeSpan duration, DateTime timestamp);
  TrackPoint(uint32_t number, Coordinates position, double value, TimeSpan duration, DateTime timestamp);
  TrackPoint(uint32_t number, Coordinates position, double value, TimeSpan duration, DateTime timestamp, Activity mode,
             double secondValue);
  // Takes the source's Number, Position, Value, Duration and Timestamp as
  // they are now; Mode and SecondValue stay Activity::None and 0.0.
  explicit TrackPoint(const ITrackPointPublicNonVirtuals& source);

  // A member-wise copy would also take Mode and SecondValue; copying a point
  // goes through the constructor above.
  TrackPoint(const TrackPoint&) = delete;
  TrackPoint& operator=(const TrackPoint&) = delete;

  platform::String GetRuntimeClassName() const override { return kTrackPointClass; }

  uint32_t Number() const override { return m_number; }
  void Number(uint32_t value) override { m_number = value; }
  Coordinates Position() const override { return m_position; }
  void Position(Coordinates value) override { m_position = value; }
  DateTime Timestamp() const override { return m_timestamp; }
  void Timestamp(DateTime value) override { m_timestamp = value; }
  TimeSpan Duration() const override { return m_duration; }
  void Duration(TimeSpan value) override { m_duration = value; }
  double Value() const override { return m_value; }
  void Value(double value) override { m_value = value; }
  Activity Mode() const override { return m_mode; }
  void Mode(Activity value) override { m_mode = value; }
  double SecondValue() const override { return m_secondValue; }
  void SecondValue(double value) override { m_secondValue = value; }

 private:
  uint32_t m_number = 0;
  Coordinates m_position{};
  DateTime m_timestamp{};
  TimeSpan m_duration{};
  double m_value = 0.0;
  Activity m_mode = Activity::None;
  double m_secondValue = 0.0;
};

class TrackPointActivationFactory final : public platform::IActivationFactory,
                                          public ITrackPointFactory,
                                          public ModuleObject {
 public:
  platform::String GetRuntimeClassName() const override { return u"Orvel.Kinet.__TrackPointActivationFactory"; }
  Ref<platform::IInspectable> ActivateInstance() override;
  Ref<ITrackPointPublicNonVirtuals> Create1(Coordinates position, double value, TimeSpan duration,
                                            DateTime timestamp) override;
  Ref<ITrackPointPublicNonVirtuals> Create2(uint32_t number, Coordinates position, double value, TimeSpan duration,
                                            DateTime timestamp) override;
  Ref<ITrackPointPublicNonVirtuals> Create3(uint32_t number, Coordinates position, double value, TimeSpan duration,
                                            DateTime timestamp, Activity mode, double secondValue) override;
  // Fails with E_INVALIDARG, reading nothing, when source is null.
  Ref<ITrackPointPublicNonVirtuals> Create4(const Ref<ITrackPointPublicNonVirtuals>& source) override;
};

// The factory of "Orvel.Kinet.TrackPoint" for the class table.
platform::Ref<platform::IActivationFactory> MakeTrackPointFactory();

}  // namespace Orvel::Kinet
