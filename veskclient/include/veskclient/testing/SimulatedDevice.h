// The simulated device: the sensor service that stands behind the client
// library unless a test or an app chooses otherwise (the demo runs on it).
//
// It holds made-up but plausible data for the ten days before "now" (the
// platform's clock when a client connects, so a test can pin it): activity
// changes, step readings, known places (a home, a work place and others),
// visits to them and track points along the way. Everything is derived from
// the seed alone, so two devices with the same seed and the same "now" answer
// alike. It answers every message the component sends, with history and list
// replies in numbered blocks, sent in several chunks, filtered by the asked
// time range. While a client is active it makes a new activity change at
// each live interval and pushes it as message 16.
//
// UseSimulatedDevice may be called from any thread, before the clients that
// should see it are created.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace Vesk::Testing {

struct SimulatedDeviceOptions {
  uint64_t seed = 1;
  // Behave as an older service: version 1010, no capability list, only the
  // first forms of the known-places and track-point messages.
  bool olderService = false;
  // Time between live activity changes while a client is active; 0: none.
  std::chrono::milliseconds liveActivityInterval{1000};
  // Largest payload of one reply chunk.
  size_t chunkSize = 1024;
  // Logging is on while set; receives each logged line (UTF-8), on the
  // logging thread.
  std::function<void(const std::string&)> logSink;
};

// Installs a new simulated device as the one that stands behind every client
// created from now on (and behind the logging statics). A device once
// installed lives as long as the process.
void UseSimulatedDevice(SimulatedDeviceOptions options = {});

}  // namespace Vesk::Testing
