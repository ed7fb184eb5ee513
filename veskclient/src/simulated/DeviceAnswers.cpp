/*
 * The simulated device answers each message from its generated DeviceData. AnswerMessage switches
 * on the message id, decodes a time or a time range from the payload where the message needs one,
 * selects the matching records and encodes them in the wire format. An undecodable payload fails
 * with kInvalidArgument, an unknown id or a newer message sent to the older service fails with
 * kNotSupported, and a lookup with nothing at or before its time fails with kNotFound.
 */
#include "simulated/DeviceAnswers.h"

#include <algorithm>

#include "veskclient/wire/HistoryFormat.h"
#include "veskclient/wire/Messages.h"
#include "veskclient/wire/ServiceInfoFormat.h"

namespace Vesk::Simulation {
namespace {

namespace Id = Wire::MessageId;
namespace Status = Wire::Status;

// Sensor types 0 to 3 are available; a request for type 4 or above gets kSensorNotAvailable.
constexpr uint32_t kSensorTypeCount = 4;

// Capabilities 1 to 10, all present; 7 is the shortest step range in minutes.
constexpr Wire::IdValue kCapabilities[] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1},
                                           {6, 1}, {7, 5}, {8, 1}, {9, 1}, {10, 1}};
constexpr Wire::IdValue kSettings[] = {{0, 1}, {1, 1}, {2, 1}};

Answer Ok(std::vector<uint8_t> payload) { return Answer{Status::kOk, std::move(payload)}; }
Answer Fail(platform::HResult status) { return Answer{status, {}}; }

// The last element whose time stamp is at or before t, or null.
template <class T>
const T* AtOrBefore(const std::vector<T>& items, int64_t t) {
  // upper_bound finds the first item stamped after t, so the item before it is the last one at or
  // before t; the items must be in time order. Example: stamps 10, 20, 30 and t = 20 stop at 30
  // and give 20; t = 5 stops at begin and gives null.
  auto after = std::upper_bound(items.begin(), items.end(), t,
                                [](int64_t time, const T& item) { return time < item.timestamp; });
  return after == items.begin() ? nullptr : &*(after - 1);
}

// The activity changes that hold at some instant of the range: the one in
// effect at its start, then every change up to its end.
std::vector<Wire::ActivityReading> ActivityIn(const std::vector<Wire::ActivityReading>& changes,
                                              const Wire::TimeRange& range) {
  std::vector<Wire::ActivityReading> result;
  for (size_t i = 0; i < changes.size(); ++i) {
    // A change still holds after the range start unless the next change comes at or before that
    // start. Example: changes at 10, 20, 30 and range [20, 25]: 10 is dropped because 20 is not
    // after 20, 20 is kept, and 30 is dropped because it lies after the end.
    bool holdsAfterStart = i + 1 == changes.size() || changes[i + 1].timestamp > range.start;
    if (changes[i].timestamp <= range.end && holdsAfterStart) result.push_back(changes[i]);
  }
  return result;
}

// Both ends are included; unlike activity, the reading in effect before the start is not added.
std::vector<Wire::StepReading> StepsIn(const std::vector<Wire::StepReading>& readings, const Wire::TimeRange& range) {
  std::vector<Wire::StepReading> result;
  for (const auto& reading : readings) {
    if (reading.timestamp >= range.start && reading.timestamp <= range.end) result.push_back(reading);
  }
  return result;
}

// Records that last for a while: those whose time [timestamp, timestamp +
// duration) meets the range [start, end].
template <class T>
std::vector<T> LastingIn(const std::vector<T>& items, const Wire::TimeRange& range, uint64_t T::*durationSeconds) {
  std::vector<T> result;
  for (const T& item : items) {
    // Durations are in seconds and time stamps in ticks, hence the scaling. The item's end is
    // exclusive and the range is inclusive: an item at 0 lasting 1 s misses a range that starts at
    // tick 10,000,000 but meets a range that ends at 0.
    int64_t end = item.timestamp + int64_t(item.*durationSeconds) * kTicksPerSecond;
    if (item.timestamp <= range.end && end > range.start) result.push_back(item);
  }
  return result;
}

// The answer function only encodes records and cannot fail, so its bytes are always wrapped as Ok.
template <class F>
Answer WithTimeRange(std::span<const uint8_t> payload, F answer) {
  std::optional<Wire::TimeRange> range = Wire::DecodeTimeRange(payload);
  if (!range) return Fail(Status::kInvalidArgument);
  return Ok(answer(*range));
}

// Here the answer function returns the whole Answer, so a lookup can still fail with kNotFound
// after the time has been decoded.
template <class F>
Answer WithTime(std::span<const uint8_t> payload, F answer) {
  std::optional<int64_t> time = Wire::DecodeTimePayload(payload);
  if (!time) return Fail(Status::kInvalidArgument);
  return answer(*time);
}

Answer ActivityAt(const DeviceData& data, int64_t t) {
  const Wire::ActivityReading* reading = AtOrBefore(data.activityChanges, t);
  return reading ? Ok(Wire::EncodeActivityReading(*reading)) : Fail(Status::kNotFound);
}

Answer StepsAt(const DeviceData& data, int64_t t) {
  const Wire::StepReading* reading = AtOrBefore(data.stepReadings, t);
  return reading ? Ok(Wire::EncodeStepReading(*reading)) : Fail(Status::kNotFound);
}

}  // namespace

Answer AnswerMessage(uint16_t messageId, std::span<const uint8_t> payload, const DeviceData& data, bool olderService,
                     int64_t now) {
  switch (messageId) {
    case Id::kVersionInfo:
      // The older service reports kOlderVersion and the current one kCurrentVersion, each with its
      // own description string.
      return olderService ? Ok(Wire::EncodeVersionInfo(kOlderVersion, "Simulated device 1.0.10"))
                          : Ok(Wire::EncodeVersionInfo(kCurrentVersion, "Simulated device 1.0.30"));
    case Id::kSensorStatus: {
      std::optional<uint32_t> type = Wire::DecodeSensorStatusRequest(payload);
      if (!type) return Fail(Status::kInvalidArgument);
      // An available sensor is answered with success and an empty payload.
      return *type < kSensorTypeCount ? Ok({}) : Fail(Status::kSensorNotAvailable);
    }
    case Id::kCapabilities:
      if (olderService) return Fail(Status::kNotSupported);
      return Ok(Wire::EncodeIdValueList(kCapabilities));
    case Id::kSettings:
      return Ok(Wire::EncodeIdValueList(kSettings));

    case Id::kStepCounterCurrentReading:
      // The current reading is the one at or before the request time `now`.
      return StepsAt(data, now);
    case Id::kStepCountAt:
      return WithTime(payload, [&](int64_t t) { return StepsAt(data, t); });
    case Id::kStepCountHistory:
      return WithTimeRange(payload, [&](const Wire::TimeRange& range) {
        return Wire::EncodeStepBlocks(StepsIn(data.stepReadings, range));
      });

    case Id::kActivityCurrentReading:
      return ActivityAt(data, now);
    case Id::kActivityAt:
      return WithTime(payload, [&](int64_t t) { return ActivityAt(data, t); });
    case Id::kActivityHistory:
      return WithTimeRange(payload, [&](const Wire::TimeRange& range) {
        return Wire::EncodeActivityBlocks(ActivityIn(data.activityChanges, range));
      });

    case Id::kKnownPlacesV1:
      return Ok(Wire::EncodePlaceV1Blocks(data.knownPlaces));
    case Id::kKnownPlacesV2:
      if (olderService) return Fail(Status::kNotSupported);
      return Ok(Wire::EncodePlaceV1Blocks(data.knownPlaces));
    case Id::kKnownPlacesV3:
      if (olderService) return Fail(Status::kNotSupported);
      return Ok(Wire::EncodePlaceV3Blocks(data.knownPlaces));
    case Id::kPlaceHistory:
      return WithTimeRange(payload, [&](const Wire::TimeRange& range) {
        // Visits are matched by the length of their stay, which is kept in the first duration.
        return Wire::EncodePlaceV3Blocks(LastingIn(data.visits, range, &Wire::PlaceRecord::firstDurationSeconds));
      });

    case Id::kTrackPointsV1:
      return WithTimeRange(payload, [&](const Wire::TimeRange& range) {
        return Wire::EncodeTrackPointV1Blocks(
            LastingIn(data.trackPoints, range, &Wire::TrackPointRecord::durationSeconds));
      });
    case Id::kTrackPointsV2:
    // V2 and V3 select the same track points and differ only in how they are encoded.
    case Id::kTrackPointsV3: {
      if (olderService) return Fail(Status::kNotSupported);
      // The lambda captures `third` by reference, which is fine because WithTimeRange calls it
      // before this case returns.
      bool third = messageId == Id::kTrackPointsV3;
      return WithTimeRange(payload, [&](const Wire::TimeRange& range) {
        auto points = LastingIn(data.trackPoints, range, &Wire::TrackPointRecord::durationSeconds);
        return third ? Wire::EncodeTrackPointV3Blocks(points) : Wire::EncodeTrackPointV2Blocks(points);
      });
    }
    default:
      return Fail(Status::kNotSupported);
  }
}

}  // namespace Vesk::Simulation
