// StepCounterReading: two step counts with their durations, at a time, with
// its activation factory.
//
// A plain holder of values: no lock, no thread affinity. The step counter
// builds readings with the value constructor on worker threads and hands
// them out shared; apps create them through the factory.
#pragma once

#include <cstdint>

#include "module/ModuleObject.h"
#include "orvel/kinet/Records.h"
#include "platform/Activation.h"

namespace Orvel::Kinet {

class StepCounterReading final : public IStepCounterReadingPublicNonVirtuals, public ModuleObject {
 public:
  // Every value 0.
  StepCounterReading() = default;
  StepCounterReading(uint32_t firstStepCount, TimeSpan firstStepDuration, uint32_t secondStepCount,
                     TimeSpan secondStepDuration, DateTime timestamp);

  platform::String GetRuntimeClassName() const override { return kStepCounterReadingClass; }

  uint32_t FirstStepCount() const override { return m_firstStepCount; }
  void FirstStepCount(uint32_t value) override { m_firstStepCount = value; }
  TimeSpan FirstStepDuration() const override { return m_firstStepDuration; }
  void FirstStepDuration(TimeSpan value) override { m_firstStepDuration = value; }
  uint32_t SecondStepCount() const override { return m_secondStepCount; }
  void SecondStepCount(uint32_t value) override { m_secondStepCount = value; }
  TimeSpan SecondStepDuration() const override { return m_secondStepDuration; }
  void SecondStepDuration(TimeSpan value) override { m_secondStepDuration = value; }
  DateTime Timestamp() const override { return m_timestamp; }
  void Timestamp(DateTime value) override { m_timestamp = value; }

 private:
  uint32_t m_firstStepCount = 0;
  TimeSpan m_firstStepDuration{};
  uint32_t m_secondStepCount = 0;
  TimeSpan m_secondStepDuration{};
  DateTime m_timestamp{};
};

class StepCounterReadingActivationFactory final : public platform::IActivationFactory,
                                                  public IStepCounterReadingFactory,
                                                  public ModuleObject {
 public:
  platform::String GetRuntimeClassName() const override { return u"Orvel.Kinet.__StepCounterReadingActivationFactory"; }
  Ref<platform::IInspectable> ActivateInstance() override;
  Ref<IStepCounterReadingPublicNonVirtuals> Create1(uint32_t firstStepCount, TimeSpan firstStepDuration,
                                                    uint32_t secondStepCount, TimeSpan secondStepDuration,
                                                    DateTime timestamp) override;
};

// The factory of "Orvel.Kinet.StepCounterReading" for the class table.
platform::Ref<platform::IActivationFactory> MakeStepCounterReadingFactory();

}  // namespace Orvel::Kinet
