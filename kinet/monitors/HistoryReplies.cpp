/*
 * Implements two of the header's reply checks, block validation and the single-record check, and
 * encodes the start and end ticks that a time-range request carries.
 */
#include "monitors/HistoryReplies.h"

#include "diagnostics/HandleStandardErrors.h"

namespace HIDMessage {

namespace {

// Writes the low byte first, so 0x0102 becomes 02 01 00 00 00 00 00 00; a negative value is
// written as its two's-complement bits.
void StoreLE64(uint8_t* bytes, int64_t value) {
  const auto bits = static_cast<uint64_t>(value);
  for (size_t i = 0; i < sizeof(bits); ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

// Start goes to bytes 0 to 7 and End to bytes 8 to 15; any further bytes keep the zero of the
// value-initialised array.
std::array<uint8_t, TimeRange::kSize> TimeRange::Encode() const {
  std::array<uint8_t, kSize> bytes{};
  StoreLE64(bytes.data() + 0, Start);
  StoreLE64(bytes.data() + 8, End);
  return bytes;
}

size_t CheckBlocks(const uint8_t* reply, size_t length, const BlockKind& kind) {
  // Integer division drops a partial block: a length of 7700 with 3844-byte blocks gives 2 blocks,
  // and the last 12 bytes are never read.
  const size_t blockCount = reply ? length / kind.BlockSize : 0;
  if (blockCount == 0) platform::Throw(platform::hresult::kFail);

  const uint8_t* lastBlock = reply + (blockCount - 1) * kind.BlockSize;
  if (BlockHeader::Read(lastBlock).BlockNumber != blockCount) HandleStandardErrors(kFailedToQueryData);

  for (size_t b = 0; b < blockCount; ++b) {
    if (BlockHeader::Read(reply + b * kind.BlockSize).RecordCount > kind.Capacity) platform::Throw(kInvalidData);
  }
  return blockCount;
}

const uint8_t* SingleRecord(int32_t status, const uint8_t* reply, size_t length) {
  if (IsNotFoundStatus(status)) return nullptr;
  HandleStandardErrors(status);
  if (reply == nullptr || length < kSingleRecordSize) platform::Throw(kInvalidData);
  return reply;
}

}  // namespace HIDMessage
