/*
 * The simulated device's data is generated from a seeded Random. Six places are placed around a
 * random base point, then a Planner lays out a day-by-day routine of stays and trips, from the
 * start day up to now, as time-ordered segments. Each other series is derived from these segments:
 * activity changes where the flags change, step totals minute by minute, visits and place totals
 * from the stays, and track points along the trips. The draws come from one Random in a fixed
 * order, so the same seed and now give the same data.
 */
#include "simulated/DeviceData.h"

#include <algorithm>
#include <array>

#include "simulated/Random.h"

namespace Vesk::Simulation {
namespace {

// Activity flag sets of the routine. At a place the user is mostly still;
// on the way they walk, run or ride. Some sets are ones that the component
// narrows down to another flag (0x10, 0x40, 0x100, 0x1000, 0x2000).
constexpr std::array<uint64_t, 4> kStayFlags{0x4, 0x8, 0x10, 0x4};
constexpr uint64_t kWalkFlags = 0x200;
constexpr uint64_t kRunFlags = 0x400;
constexpr std::array<uint64_t, 6> kRideFlags{0x800, 0x1000, 0x2000, 0x20, 0x40, 0x100};

// These are indexes into the places. Errands and outings pick from indexes 2 to 5.
constexpr size_t kHome = 0;
constexpr size_t kWork = 1;
constexpr size_t kPlaceCount = 6;

// One stretch of the routine: at a place, or on the way between two.
struct Segment {
  int64_t start = 0;
  int64_t end = 0;
  bool onTheWay = false;
  size_t place = kHome;  // at a place: where; on the way: where to
  size_t from = kHome;   // on the way: where from
  // This is the span of the whole trip across all its legs, so that each leg's track points lie
  // along the full way.
  int64_t tripStart = 0;
  int64_t tripEnd = 0;
  uint64_t flags = 0;
};

std::vector<Wire::PlaceRecord> MakePlaces(Random& random) {
  // Kinds: home, work, then one place of each other kind.
  constexpr std::array<int32_t, kPlaceCount> kKinds{kHomeKind, kWorkKind, 3, 4, 5, 0};
  const double baseLatitude = random.Uniform(59.9, 60.4);
  const double baseLongitude = random.Uniform(24.6, 25.2);
  std::vector<Wire::PlaceRecord> places;
  for (size_t i = 0; i < kPlaceCount; ++i) {
    Wire::PlaceRecord place;
    // Ids start at 1, so a place's index is its id minus 1, which Visits relies on.
    place.id = static_cast<uint32_t>(i + 1);
    place.kind = kKinds[i];
    place.coordinate1 = baseLatitude + random.Uniform(-0.05, 0.05);
    place.coordinate2 = baseLongitude + random.Uniform(-0.1, 0.1);
    place.coordinate3 = random.Uniform(5.0, 40.0);
    place.value = random.Uniform(25.0, 150.0);
    places.push_back(place);
  }
  return places;
}

// Lays out the routine from `start` to `now`, day by day.
class Planner {
 public:
  Planner(Random& random, int64_t start) : m_random(random), m_time(start) {}

  std::vector<Segment> Plan(int64_t now) {
    for (int64_t day = m_time; day < now; day += kTicksPerDay) {
      bool weekend = (day / kTicksPerDay) % 7 >= 5;  // 1601-01-01 was a Monday
      if (weekend) {
        // On weekends the user is at home until between 9:30 and 12:30, then takes one or two
        // outings. A second outing may pick the same place, in which case TravelTo does nothing
        // and the stay simply continues.
        StayUntil(day + Minutes(9 * 60 + 30 + m_random.Between(0, 180)));
        TravelTo(static_cast<size_t>(m_random.Between(2, kPlaceCount - 1)));
        StayFor(m_random.Between(60, 180));
        if (m_random.Between(0, 1) == 1) {
          TravelTo(static_cast<size_t>(m_random.Between(2, kPlaceCount - 1)));
          StayFor(m_random.Between(30, 120));
        }
      } else {
        // On weekdays the user is at home until between 6:45 and 8:00, at work until between 16:00
        // and 18:00, and then sometimes runs an errand.
        StayUntil(day + Minutes(6 * 60 + 45 + m_random.Between(0, 75)));
        TravelTo(kWork);
        StayUntil(day + Minutes(16 * 60 + m_random.Between(0, 120)));
        if (m_random.Between(0, 1) == 1) {
          TravelTo(static_cast<size_t>(m_random.Between(2, kPlaceCount - 1)));
          StayFor(m_random.Between(20, 90));
        }
      }
      TravelTo(kHome);
    }
    // The plan deliberately runs past now so that a segment covers now. Later segments are erased
    // and the last one is clipped; back() needs at least one segment that starts before now.
    StayUntil(now + kTicksPerDay);
    // Nothing lies after now.
    std::erase_if(m_segments, [now](const Segment& s) { return s.start >= now; });
    m_segments.back().end = std::min(m_segments.back().end, now);
    // The segments are moved out, so a Planner serves a single Plan call.
    return std::move(m_segments);
  }

 private:
  static int64_t Minutes(int64_t minutes) { return minutes * kTicksPerMinute; }

  void Add(Segment segment) {
    // Empty stretches are dropped but still move the time forward, and the time never goes back.
    if (segment.end > segment.start) m_segments.push_back(segment);
    m_time = std::max(m_time, segment.end);
  }

  // Stays where the user is until `end`, in stretches of different stillness.
  void StayUntil(int64_t end) {
    while (m_time < end) {
      // Each stretch lasts 40 to 240 minutes and gets freshly drawn flags; the last one is cut at
      // `end`. 0x4 fills two of the four slots, so it is drawn half the time.
      int64_t stretchEnd = std::min(end, m_time + Minutes(m_random.Between(40, 240)));
      Add(Segment{m_time, stretchEnd, false, m_here, m_here, 0, 0, m_random.Pick(kStayFlags)});
    }
  }
  void StayFor(int64_t minutes) { StayUntil(m_time + Minutes(minutes)); }

  // Goes to `to`: on foot, at a run, or walk-ride-walk.
  void TravelTo(size_t to) {
    if (to == m_here) return;
    std::vector<std::pair<int64_t, uint64_t>> legs;  // minutes, flags
    // The values 0 to 5 split into walking (0 to 1, one in three), running (2, one in six) and
    // walk-ride-walk (3 to 5, half).
    int64_t way = m_random.Between(0, 5);
    if (way <= 1) {
      legs = {{m_random.Between(8, 25), kWalkFlags}};
    } else if (way == 2) {
      legs = {{m_random.Between(15, 40), kRunFlags}};
    } else {
      legs = {{m_random.Between(3, 10), kWalkFlags},
              {m_random.Between(10, 35), m_random.Pick(kRideFlags)},
              {m_random.Between(3, 8), kWalkFlags}};
    }
    int64_t tripStart = m_time;
    int64_t tripEnd = tripStart;
    // tripEnd is summed before any leg is added, so every leg's segment carries the same
    // whole-trip span.
    for (const auto& leg : legs) tripEnd += Minutes(leg.first);
    for (const auto& [minutes, flags] : legs) {
      Add(Segment{m_time, m_time + Minutes(minutes), true, to, m_here, tripStart, tripEnd, flags});
    }
    m_here = to;
  }

  Random& m_random;
  int64_t m_time;
  size_t m_here = kHome;
  std::vector<Segment> m_segments;
};

std::vector<Wire::ActivityReading> ActivityChanges(const std::vector<Segment>& segments) {
  std::vector<Wire::ActivityReading> changes;
  for (const Segment& segment : segments) {
    // One change is made for each run of equal flags, stamped at the run's first segment; two stay
    // stretches that draw the same flags yield a single change.
    if (changes.empty() || changes.back().activityFlags != segment.flags) {
      changes.push_back(Wire::ActivityReading{segment.flags, segment.start});
    }
  }
  return changes;
}

// Running step totals, read every kStepReadingInterval. Walking adds to the
// first count, running to the second; a few steps come while at a place.
std::vector<Wire::StepReading> StepReadings(Random& random, const std::vector<Segment>& segments, int64_t start,
                                            int64_t now) {
  std::vector<Wire::StepReading> readings;
  Wire::StepReading total;
  size_t index = 0;
  for (int64_t t = start; t <= now; t += kTicksPerMinute) {
    // Each reading is stored before that minute's steps are added, so a reading holds the steps
    // taken before its time stamp.
    if ((t - start) % kStepReadingInterval == 0) {
      total.timestamp = t;
      readings.push_back(total);
    }
    while (index < segments.size() && segments[index].end <= t) ++index;
    if (index == segments.size()) break;
    uint64_t flags = segments[index].flags;
    // Each minute of walking adds 95 to 120 steps and 60 seconds, so a 10-minute walk adds 950 to
    // 1200 steps and 600 seconds. A minute at a place adds 0 to 3 steps with as many seconds;
    // rides add nothing.
    if (flags == kWalkFlags) {
      total.firstStepCount += static_cast<uint32_t>(random.Between(95, 120));
      total.firstStepSeconds += 60;
    } else if (flags == kRunFlags) {
      total.secondStepCount += static_cast<uint32_t>(random.Between(150, 175));
      total.secondStepSeconds += 60;
    } else if (!segments[index].onTheWay) {
      auto steps = static_cast<uint32_t>(random.Between(0, 3));
      total.firstStepCount += steps;
      total.firstStepSeconds += steps;
    }
  }
  return readings;
}

// The division truncates toward zero.
int64_t Seconds(int64_t ticks) { return ticks / kTicksPerSecond; }

// Visits (consecutive stretches at one place joined) and the known places
// with what their visits sum up to.
void Visits(const std::vector<Segment>& segments, DeviceData& data) {
  std::array<uint16_t, kPlaceCount> visitCount{};
  std::array<int64_t, kPlaceCount> totalSeconds{};
  for (size_t i = 0; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    if (segment.onTheWay) continue;
    bool continues = i > 0 && !segments[i - 1].onTheWay && segments[i - 1].place == segment.place;
    if (continues) {
      // Consecutive stretches at one place form one visit, so the open visit is lengthened to the
      // end of this stretch.
      data.visits.back().firstDurationSeconds = uint64_t(Seconds(segment.end - data.visits.back().timestamp));
      continue;
    }
    bool afterTrip = i > 0 && segments[i - 1].onTheWay;
    // The way there is measured from the start of the whole trip rather than its last leg; a stay
    // with no trip before it gets a way of zero.
    int64_t wayStart = afterTrip ? segments[i - 1].tripStart : segment.start;
    // Copying the known place carries over its id, kind, position and radius before the visit's
    // own fields are set.
    Wire::PlaceRecord visit = data.knownPlaces[segment.place];
    visit.timestamp = segment.start;
    visit.firstDurationSeconds = uint64_t(Seconds(segment.end - segment.start));
    visit.number = ++visitCount[segment.place];
    visit.secondDurationSeconds = uint64_t(Seconds(segment.start - wayStart));
    data.visits.push_back(visit);
  }
  // Because visits are in time order, each known place ends up with the arrival, number and length
  // of its last visit.
  for (const Wire::PlaceRecord& visit : data.visits) {
    Wire::PlaceRecord& place = data.knownPlaces[visit.id - 1];
    totalSeconds[visit.id - 1] += int64_t(visit.firstDurationSeconds);
    place.timestamp = visit.timestamp;
    place.secondDurationSeconds = visit.firstDurationSeconds;
    place.number = visit.number;
  }
  // A place that was never visited keeps a total of zero.
  for (size_t i = 0; i < kPlaceCount; ++i) data.knownPlaces[i].firstDurationSeconds = uint64_t(totalSeconds[i]);
}

// One point per stay at the place, and one every two minutes on the way,
// along the straight line between the two places.
std::vector<Wire::TrackPointRecord> TrackPoints(Random& random, const std::vector<Segment>& segments,
                                                const std::vector<Wire::PlaceRecord>& places) {
  constexpr int64_t kPointInterval = 2 * kTicksPerMinute;
  std::vector<Wire::TrackPointRecord> points;
  auto add = [&](double c1, double c2, double c3, int64_t time, int64_t ticks, double speed, uint64_t flags) {
    Wire::TrackPointRecord point;
    point.coordinate1 = c1;
    point.coordinate2 = c2;
    point.coordinate3 = c3;
    point.timestamp = time;
    point.durationSeconds = uint64_t(Seconds(ticks));
    point.value = random.Uniform(5.0, 40.0);
    // Points are numbered from 1 in the order they are made, which is time order.
    point.number = static_cast<uint32_t>(points.size() + 1);
    point.secondValue = speed;
    point.activityFlags = static_cast<uint16_t>(flags);
    points.push_back(point);
  };
  for (const Segment& segment : segments) {
    if (!segment.onTheWay) {
      const Wire::PlaceRecord& place = places[segment.place];
      add(place.coordinate1, place.coordinate2, place.coordinate3, segment.start, segment.end - segment.start, 0.0,
          segment.flags);
      continue;
    }
    const Wire::PlaceRecord& from = places[segment.from];
    const Wire::PlaceRecord& to = places[segment.place];
    double speed = segment.flags == kWalkFlags ? 1.4 : segment.flags == kRunFlags ? 3.2 : 9.0;
    for (int64_t t = segment.start; t < segment.end; t += kPointInterval) {
      // `along` is the share of the whole trip done by t, so the legs continue one line. Example:
      // in a trip of 5, 20 and 5 minutes, the ride's first point lies 5/30 of the way.
      double along = double(t - segment.tripStart) / double(segment.tripEnd - segment.tripStart);
      add(from.coordinate1 + (to.coordinate1 - from.coordinate1) * along,
          from.coordinate2 + (to.coordinate2 - from.coordinate2) * along,
          from.coordinate3 + (to.coordinate3 - from.coordinate3) * along, t, std::min(kPointInterval, segment.end - t),
          speed * random.Uniform(0.8, 1.2), segment.flags);
    }
  }
  return points;
}

}  // namespace

DeviceData GenerateDeviceData(uint64_t seed, int64_t now) {
  Random random(seed);
  DeviceData data;
  data.now = now;
  int64_t floor = now - kHistoryDays * kTicksPerDay;
  // This rounds down to a day boundary, even for negative values where % is negative. Example:
  // floor = -3 and a day of D gives D - 3, so start = -D.
  data.start = floor - ((floor % kTicksPerDay) + kTicksPerDay) % kTicksPerDay;
  data.knownPlaces = MakePlaces(random);
  // The order of these calls fixes which random draws each series gets; reordering them changes
  // every series made afterwards.
  std::vector<Segment> segments = Planner(random, data.start).Plan(now);
  data.activityChanges = ActivityChanges(segments);
  data.stepReadings = StepReadings(random, segments, data.start, now);
  Visits(segments, data);
  data.trackPoints = TrackPoints(random, segments, data.knownPlaces);
  return data;
}

}  // namespace Vesk::Simulation
