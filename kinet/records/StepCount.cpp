/*
 * Builds StepCount records, each holding two step counts and their durations. The value
 * constructor copies its four arguments into the matching fields. The activation factory returns
 * each new record under shared ownership, all zero from ActivateInstance or filled from Create1.
 */
#include "records/StepCount.h"

#include <memory>

namespace Orvel::Kinet {

StepCount::StepCount(uint32_t firstStepCount, TimeSpan firstStepDuration, uint32_t secondStepCount,
                     TimeSpan secondStepDuration)
    : m_firstStepCount(firstStepCount),
      m_firstStepDuration(firstStepDuration),
      m_secondStepCount(secondStepCount),
      m_secondStepDuration(secondStepDuration) {}

Ref<platform::IInspectable> StepCountActivationFactory::ActivateInstance() { return std::make_shared<StepCount>(); }

Ref<IStepCountPublicNonVirtuals> StepCountActivationFactory::Create1(uint32_t firstStepCount,
                                                                     TimeSpan firstStepDuration,
                                                                     uint32_t secondStepCount,
                                                                     TimeSpan secondStepDuration) {
  // Arguments pass through in property order with no check, so a zero count or duration is kept as
  // given.
  return std::make_shared<StepCount>(firstStepCount, firstStepDuration, secondStepCount, secondStepDuration);
}

platform::Ref<platform::IActivationFactory> MakeStepCountFactory() {
  return std::make_shared<StepCountActivationFactory>();
}

}  // namespace Orvel::Kinet
