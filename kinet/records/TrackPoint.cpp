/*
 * Builds TrackPoint records and hands them out under shared ownership. Three value constructors
 * fill four, five or seven fields and leave the others at their header initialisers. A fourth
 * constructor copies five properties from any object behind the point interface. The activation
 * factory maps ActivateInstance and Create1 to Create4 onto these constructors one to one.
 */
#include "records/TrackPoint.h"

#include <memory>

#include "platform/Error.h"

namespace Orvel::Kinet {

// Number stays 0, Mode stays Activity::None and SecondValue stays 0.0.
TrackPoint::TrackPoint(Coordinates position, double value, TimeSpan duration, DateTime timestamp)
    : m_position(position), m_timestamp(timestamp), m_duration(duration), m_value(value) {}

TrackPoint::TrackPoint(uint32_t number, Coordinates position, double value, TimeSpan duration, DateTime timestamp)
    : m_number(number), m_position(position), m_timestamp(timestamp), m_duration(duration), m_value(value) {}

// The initialiser list follows the member declaration order rather than the parameter order, and
// that is the order C++ initialises members in anyway.
TrackPoint::TrackPoint(uint32_t number, Coordinates position, double value, TimeSpan duration, DateTime timestamp,
                       Activity mode, double secondValue)
    : m_number(number),
      m_position(position),
      m_timestamp(timestamp),
      m_duration(duration),
      m_value(value),
      m_mode(mode),
      m_secondValue(secondValue) {}

// Delegates to the five-value constructor and reads each property once through the interface
// getters, so the source may be any implementation, including another TrackPoint.
TrackPoint::TrackPoint(const ITrackPointPublicNonVirtuals& source)
    : TrackPoint(source.Number(), source.Position(), source.Value(), source.Duration(), source.Timestamp()) {}

Ref<platform::IInspectable> TrackPointActivationFactory::ActivateInstance() { return std::make_shared<TrackPoint>(); }

Ref<ITrackPointPublicNonVirtuals> TrackPointActivationFactory::Create1(Coordinates position, double value,
                                                                       TimeSpan duration, DateTime timestamp) {
  return std::make_shared<TrackPoint>(position, value, duration, timestamp);
}

Ref<ITrackPointPublicNonVirtuals> TrackPointActivationFactory::Create2(uint32_t number, Coordinates position,
                                                                       double value, TimeSpan duration,
                                                                       DateTime timestamp) {
  return std::make_shared<TrackPoint>(number, position, value, duration, timestamp);
}

Ref<ITrackPointPublicNonVirtuals> TrackPointActivationFactory::Create3(uint32_t number, Coordinates position,
                                                                       double value, TimeSpan duration,
                                                                       DateTime timestamp, Activity mode,
                                                                       double secondValue) {
  return std::make_shared<TrackPoint>(number, position, value, duration, timestamp, mode, secondValue);
}

Ref<ITrackPointPublicNonVirtuals> TrackPointActivationFactory::Create4(
    const Ref<ITrackPointPublicNonVirtuals>& source) {
  if (!source) platform::Throw(platform::hresult::kInvalidArgument);
  // Copies through the interface constructor because the copy constructor is deleted, and the
  // result is a separate object from the source.
  return std::make_shared<TrackPoint>(*source);
}

platform::Ref<platform::IActivationFactory> MakeTrackPointFactory() {
  return std::make_shared<TrackPointActivationFactory>();
}

}  // namespace Orvel::Kinet
