/*
 * Builds StepCounterReading records, which add a timestamp to the two step counts and durations
 * that StepCount carries. The value constructor copies its five arguments into the matching
 * fields. The activation factory returns each new reading under shared ownership, all zero from
 * ActivateInstance or filled from Create1.
 */
#include "records/StepCounterReading.h"

#include <memory>

namespace Orvel::Kinet {

StepCounterReading::StepCounterReading(uint32_t firstStepCount, TimeSpan firstStepDuration, uint32_t secondStepCount,
                                       TimeSpan secondStepDuration, DateTime timestamp)
    : m_firstStepCount(firstStepCount),
      m_firstStepDuration(firstStepDuration),
      m_secondStepCount(secondStepCount),
      m_secondStepDuration(secondStepDuration),
      m_timestamp(timestamp) {}

Ref<platform::IInspectable> StepCounterReadingActivationFactory::ActivateInstance() {
  return std::make_shared<StepCounterReading>();
}

Ref<IStepCounterReadingPublicNonVirtuals> StepCounterReadingActivationFactory::Create1(uint32_t firstStepCount,
                                                                                       TimeSpan firstStepDuration,
                                                                                       uint32_t secondStepCount,
                                                                                       TimeSpan secondStepDuration,
                                                                                       DateTime timestamp) {
  // Passes the five arguments through unchanged and unchecked, in the same order as the
  // properties.
  return std::make_shared<StepCounterReading>(firstStepCount, firstStepDuration, secondStepCount, secondStepDuration,
                                              timestamp);
}

// Each call creates a separate factory, and nothing here keeps one.
platform::Ref<platform::IActivationFactory> MakeStepCounterReadingFactory() {
  return std::make_shared<StepCounterReadingActivationFactory>();
}

}  // namespace Orvel::Kinet
