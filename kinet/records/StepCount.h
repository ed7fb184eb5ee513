// StepCount: two step counts with their durations over a range, without a
// time, with its activation factory.
//
// A plain holder of values: no lock, no thread affinity. The step counter's
// range query builds one on a worker thread; apps create them through the
// factory.
#pragma once

#include <cstdint>

#include "module/ModuleObject.h"
#include "orvel/kinet/Records.h"
#include "platform/Activation.h"

namespace Orvel::Kinet {

class StepCount final : public IStepCountPublicNonVirtuals, public ModuleObject {
 public:
  // Every value 0.
  StepCount() = default;
  StepCount(uint32_t firstStepCount, TimeSpan firstStepDuration, uint32_t secondStepCount, TimeSpan secondStepDuration);

  platform::String GetRuntimeClassName() const override { return kStepCountClass; }

  uint32_t FirstStepCount() const override { return m_firstStepCount; }
  void FirstStepCount(uint32_t value) override { m_firstStepCount = value; }
  TimeSpan FirstStepDuration() const override { return m_firstStepDuration; }
  void FirstStepDuration(TimeSpan value) override { m_firstStepDuration = value; }
  uint32_t SecondStepCount() const override { return m_secondStepCount; }
  void SecondStepCount(uint32_t value) override { m_secondStepCount = value; }
  TimeSpan SecondStepDuration() const override { return m_secondStepDuration; }
  void SecondStepDuration(TimeSpan value) override { m_secondStepDuration = value; }

 private:
  uint32_t m_firstStepCount = 0;
  TimeSpan m_firstStepDuration{};
  uint32_t m_secondStepCount = 0;
  TimeSpan m_secondStepDuration{};
};

class StepCountActivationFactory final : public platform::IActivationFactory,
                                         public IStepCountFactory,
                                         public ModuleObject {
 public:
  platform::String GetRuntimeClassName() const override { return u"Orvel.Kinet.__StepCountActivationFactory"; }
  Ref<platform::IInspectable> ActivateInstance() override;
  Ref<IStepCountPublicNonVirtuals> Create1(uint32_t firstStepCount, TimeSpan firstStepDuration,
                                           uint32_t secondStepCount, TimeSpan secondStepDuration) override;
};

// The factory of "Orvel.Kinet.StepCount" for the class table.
platform::Ref<platform::IActivationFactory> MakeStepCountFactory();

}  // namespace Orvel::Kinet
