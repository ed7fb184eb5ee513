// Public enumerations and value types of Orvel.Kinet.
#pragma once

#include <cstdint>

namespace Orvel::Kinet {

enum class SensorType : int32_t { ActivityMonitor = 0, StepCounter = 1, PlaceMonitor = 2, TrackPointMonitor = 3 };

// A user of the connection to the sensor service. The place and track-point
// values are swapped relative to SensorType.
enum class HIDClientId : int32_t {
  ActivityMonitor = 0,
  StepCounter = 1,
  TrackPointMonitor = 2,
  PlaceMonitor = 3,
  VersionQuery = 6,
  SensorCheck = 7,
  SupportQuery = 8,
  CapabilityQuery = 9,
  SettingsQuery = 10,
};

enum class Activity : int32_t {
  None = 0,
  Unknown = 2,
  Activity4 = 4,
  Activity8 = 8,
  Activity32 = 32,
  Activity512 = 512,
  Activity1024 = 1024,
  Activity2048 = 2048,
};

enum class PlaceKind : int32_t { Kind0 = 0, Home = 1, Work = 2, Kind3 = 3, Kind4 = 4, Kind5 = 5 };

enum class KinetError : int32_t {
  GeneralFailure = 0,
  NotFound = 1,
  MotionDataDisabled = 2,
  LocationDisabled = 3,
  InvalidParameter = 4,
  SensorNotAvailable = 6,
  KinetNotSupported = 7,
  SensorDeactivated = 8,
  IncompatibleApiVersion = 9,
};

// A position: three numbers, passed and stored whole.
struct Coordinates {
  double Coordinate1 = 0.0;
  double Coordinate2 = 0.0;
  double Coordinate3 = 0.0;
  friend bool operator==(const Coordinates&, const Coordinates&) = default;
};

}  // namespace Orvel::Kinet
