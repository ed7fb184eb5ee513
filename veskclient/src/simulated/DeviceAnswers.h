// How the simulated device answers each message: a pure function of the
// message, the device's data and its version.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/Error.h"
#include "simulated/DeviceData.h"

namespace Vesk::Simulation {

inline constexpr uint32_t kCurrentVersion = 1030;
inline constexpr uint32_t kOlderVersion = 1010;

struct Answer {
  platform::HResult status = 0;
  std::vector<uint8_t> payload;
};

// `now` is the time of the request, for the current readings.
Answer AnswerMessage(uint16_t messageId, std::span<const uint8_t> payload, const DeviceData& data, bool olderService,
                     int64_t now);

}  // namespace Vesk::Simulation
