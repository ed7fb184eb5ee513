// The made-up data of the simulated device: ten days of a plausible routine
// (nights at home, weekdays at work, errands and outings to other places),
// with the activity changes, step readings, places, visits and track points
// that follow from it. A pure function of the seed and "now".
#pragma once

#include <cstdint>
#include <vector>

#include "veskclient/wire/PlaceFormat.h"
#include "veskclient/wire/ReadingFormat.h"
#include "veskclient/wire/TrackPointFormat.h"

namespace Vesk::Simulation {

inline constexpr int64_t kTicksPerSecond = 10'000'000;
inline constexpr int64_t kTicksPerMinute = 60 * kTicksPerSecond;
inline constexpr int64_t kTicksPerDay = 24 * 60 * kTicksPerMinute;
inline constexpr int kHistoryDays = 10;
// Step readings are taken this often.
inline constexpr int64_t kStepReadingInterval = 15 * kTicksPerMinute;

// Place kinds of the home and the work place.
inline constexpr int32_t kHomeKind = 1;
inline constexpr int32_t kWorkKind = 2;

struct DeviceData {
  int64_t start = 0;  // the first instant with data: the day that holds now minus ten days
  int64_t now = 0;    // the last
  std::vector<Wire::ActivityReading> activityChanges;  // in time order; each holds until the next
  std::vector<Wire::StepReading> stepReadings;         // in time order; running totals since start
  // Known places, with id, kind, position and radius (value), and from their
  // visits: the last arrival (time stamp), the total stay in seconds (first
  // duration), the number of visits and the length of the last visit (second
  // duration).
  std::vector<Wire::PlaceRecord> knownPlaces;
  // Visits in time order: the place, the arrival (time stamp), the length of
  // the stay (first duration), the how-many-th visit of that place (number)
  // and the length of the way there (second duration).
  std::vector<Wire::PlaceRecord> visits;
  // In time order: one point for each stay and one every two minutes on the way.
  std::vector<Wire::TrackPointRecord> trackPoints;
};

DeviceData GenerateDeviceData(uint64_t seed, int64_t now);

}  // namespace Vesk::Simulation
