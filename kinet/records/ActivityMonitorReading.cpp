/*
 * A reading holds an activity mode and a time stamp; its factory builds one with the default
 * values or with given values.
 */
#include "records/ActivityMonitorReading.h"

#include <memory>

namespace Orvel::Kinet {

ActivityMonitorReading::ActivityMonitorReading(Activity mode, DateTime timestamp)
    : m_mode(mode), m_timestamp(timestamp) {}

Ref<platform::IInspectable> ActivityMonitorReadingActivationFactory::ActivateInstance() {
  // The default constructor gives Activity::Unknown and a zero time stamp.
  return std::make_shared<ActivityMonitorReading>();
}

Ref<IActivityMonitorReadingPublicNonVirtuals> ActivityMonitorReadingActivationFactory::Create1(Activity mode,
                                                                                               DateTime timestamp) {
  // Each call builds a new reading from the given mode and timestamp.
  return std::make_shared<ActivityMonitorReading>(mode, timestamp);
}

platform::Ref<platform::IActivationFactory> MakeActivityMonitorReadingFactory() {
  return std::make_shared<ActivityMonitorReadingActivationFactory>();
}

}  // namespace Orvel::Kinet
