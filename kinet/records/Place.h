// Place: a known or visited place, with its activation factory.
//
// A plain holder of values: no lock, no thread affinity. The place monitor
// builds places on worker threads (the four-value constructor for first-form
// records, the eight-value one for third-form records) and hands them out
// shared; apps create them through the factory.
#pragma once

#include <cstdint>

#include "module/ModuleObject.h"
#include "orvel/kinet/Records.h"
#include "platform/Activation.h"

namespace Orvel::Kinet {

class Place final : public IPlacePublicNonVirtuals, public ModuleObject {
 public:
  // Kind PlaceKind::Kind4, every other value 0.
  Place() = default;
  // Timestamp, both durations and Number stay 0.
  Place(uint32_t id, PlaceKind kind, Coordinates position, double value);
  Place(uint32_t id, PlaceKind kind, Coordinates position, double value, DateTime timestamp, TimeSpan firstDuration,
        TimeSpan secondDuration, uint32_t number);

  platform::String GetRuntimeClassName() const override { return kPlaceClass; }

  uint32_t Id() const override { return m_id; }
  void Id(uint32_t value) override { m_id = value; }
  PlaceKind Kind() const override { return m_kind; }
  void Kind(PlaceKind value) override { m_kind = value; }
  Coordinates Position() const override { return m_position; }
  void Position(Coordinates value) override { m_position = value; }
  double Value() const override { return m_value; }
  void Value(double value) override { m_value = value; }
  DateTime Timestamp() const override { return m_timestamp; }
  void Timestamp(DateTime value) override { m_timestamp = value; }
  TimeSpan FirstDuration() const override { return m_firstDuration; }
  void FirstDuration(TimeSpan value) override { m_firstDuration = value; }
  TimeSpan SecondDuration() const override { return m_secondDuration; }
  void SecondDuration(TimeSpan value) override { m_secondDuration = value; }
  uint32_t Number() const override { return m_number; }
  void Number(uint32_t value) override { m_number = value; }

 private:
  uint32_t m_id = 0;
  PlaceKind m_kind = PlaceKind::Kind4;
  Coordinates m_position{};
  double m_value = 0.0;
  DateTime m_timestamp{};
  TimeSpan m_firstDuration{};
  TimeSpan m_secondDuration{};
  uint32_t m_number = 0;
};

class PlaceActivationFactory final : public platform::IActivationFactory, public IPlaceFactory, public ModuleObject {
 public:
  platform::String GetRuntimeClassName() const override { return u"Orvel.Kinet.__PlaceActivationFactory"; }
  Ref<platform::IInspectable> ActivateInstance() override;
  Ref<IPlacePublicNonVirtuals> Create1(uint32_t id, PlaceKind kind, Coordinates position, double value) override;
  Ref<IPlacePublicNonVirtuals> Create2(uint32_t id, PlaceKind kind, Coordinates position, double value,
                                       DateTime timestamp, TimeSpan firstDuration, TimeSpan secondDuration,
                                       uint32_t number) override;
};

// The factory of "Orvel.Kinet.Place" for the class table.
platform::Ref<platform::IActivationFactory> MakePlaceFactory();

}  // namespace Orvel::Kinet
