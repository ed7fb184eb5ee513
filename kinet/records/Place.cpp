/*
 * Builds Place records and hands them out under shared ownership. The four-value constructor fills
 * id, kind, position and value, and the eight-value one fills every field. Any field not given
 * keeps its initialiser from the header. The activation factory returns an all-default place from
 * ActivateInstance, and Create1 and Create2 pass their arguments unchanged to the matching
 * constructor.
 */
#include "records/Place.h"

#include <memory>

namespace Orvel::Kinet {

Place::Place(uint32_t id, PlaceKind kind, Coordinates position, double value)
    : m_id(id), m_kind(kind), m_position(position), m_value(value) {}

Place::Place(uint32_t id, PlaceKind kind, Coordinates position, double value, DateTime timestamp,
             TimeSpan firstDuration, TimeSpan secondDuration, uint32_t number)
    : m_id(id),
      m_kind(kind),
      m_position(position),
      m_value(value),
      m_timestamp(timestamp),
      m_firstDuration(firstDuration),
      m_secondDuration(secondDuration),
      m_number(number) {}

// The new place is returned through the IInspectable base rather than through the place interface.
Ref<platform::IInspectable> PlaceActivationFactory::ActivateInstance() { return std::make_shared<Place>(); }

Ref<IPlacePublicNonVirtuals> PlaceActivationFactory::Create1(uint32_t id, PlaceKind kind, Coordinates position,
                                                             double value) {
  return std::make_shared<Place>(id, kind, position, value);
}

Ref<IPlacePublicNonVirtuals> PlaceActivationFactory::Create2(uint32_t id, PlaceKind kind, Coordinates position,
                                                             double value, DateTime timestamp, TimeSpan firstDuration,
                                                             TimeSpan secondDuration, uint32_t number) {
  return std::make_shared<Place>(id, kind, position, value, timestamp, firstDuration, secondDuration, number);
}

// Each call creates a separate factory object.
platform::Ref<platform::IActivationFactory> MakePlaceFactory() { return std::make_shared<PlaceActivationFactory>(); }

}  // namespace Orvel::Kinet
