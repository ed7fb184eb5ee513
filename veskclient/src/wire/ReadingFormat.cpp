/*
 * Encodes activity and step readings into fixed kReadingSize slots, either into a caller buffer or
 * into a new vector. Lists of readings are packed with EncodeBlocks. It also decodes a bare int64
 * time payload. The simulated device pushes live changes using the vector form of the activity
 * encoder.
 */
#include "veskclient/wire/ReadingFormat.h"

#include "veskclient/wire/HistoryFormat.h"
#include "veskclient/wire/LittleEndian.h"

namespace Vesk::Wire {

void EncodeActivityReading(const ActivityReading& reading, uint8_t* out) {
  // Clearing the slot first keeps the bytes outside the two fields at zero.
  std::memset(out, 0, kReadingSize);
  StoreLE<uint64_t>(out, kActivityFlagsOffset, reading.activityFlags);
  StoreLE<int64_t>(out, kActivityTimestampOffset, reading.timestamp);
}

void EncodeStepReading(const StepReading& reading, uint8_t* out) {
  // Only the fields are written. The bytes between them keep what the buffer held, which is zeros
  // when the buffer comes from the vector overload or EncodeBlocks.
  StoreLE<uint32_t>(out, kStepFirstCountOffset, reading.firstStepCount);
  StoreLE<uint32_t>(out, kStepSecondCountOffset, reading.secondStepCount);
  StoreLE<uint32_t>(out, kStepSecondSecondsOffset, reading.secondStepSeconds);
  StoreLE<uint32_t>(out, kStepFirstSecondsOffset, reading.firstStepSeconds);
  StoreLE<int64_t>(out, kStepTimestampOffset, reading.timestamp);
}

std::vector<uint8_t> EncodeActivityReading(const ActivityReading& reading) {
  // The vector is value-initialised, so the slot starts zeroed.
  std::vector<uint8_t> bytes(kReadingSize);
  EncodeActivityReading(reading, bytes.data());
  return bytes;
}

std::vector<uint8_t> EncodeStepReading(const StepReading& reading) {
  std::vector<uint8_t> bytes(kReadingSize);
  EncodeStepReading(reading, bytes.data());
  return bytes;
}

std::vector<uint8_t> EncodeActivityBlocks(std::span<const ActivityReading> readings) {
  return EncodeBlocks(kActivityBlock, readings.size(),
                      [&](size_t i, uint8_t* out) { EncodeActivityReading(readings[i], out); });
}

std::vector<uint8_t> EncodeStepBlocks(std::span<const StepReading> readings) {
  return EncodeBlocks(kStepBlock, readings.size(),
                      [&](size_t i, uint8_t* out) { EncodeStepReading(readings[i], out); });
}

std::optional<int64_t> DecodeTimePayload(std::span<const uint8_t> payload) {
  // Any payload that is not exactly the expected size yields nullopt instead of a partial read.
  if (payload.size() != kTimePayloadSize) return std::nullopt;
  return LoadLE<int64_t>(payload.data(), 0);
}

}  // namespace Vesk::Wire
