/*
 * Encodes and decodes fixed little-endian history payloads. A time range is two int64 values.
 * Record lists are packed into fixed-size blocks, and each block starts with a header holding a
 * 1-based block number and its record count. A per-format callback writes each record into its
 * slot.
 */
#include "veskclient/wire/HistoryFormat.h"

#include <algorithm>

#include "veskclient/wire/LittleEndian.h"

namespace Vesk::Wire {

std::vector<uint8_t> EncodeTimeRange(const TimeRange& range) {
  std::vector<uint8_t> bytes(kTimeRangeSize);
  StoreLE<int64_t>(bytes.data(), kTimeRangeStartOffset, range.start);
  StoreLE<int64_t>(bytes.data(), kTimeRangeEndOffset, range.end);
  return bytes;
}

std::optional<TimeRange> DecodeTimeRange(std::span<const uint8_t> payload) {
  // Any payload that is not exactly the range size is rejected.
  if (payload.size() != kTimeRangeSize) return std::nullopt;
  return TimeRange{LoadLE<int64_t>(payload.data(), kTimeRangeStartOffset),
                   LoadLE<int64_t>(payload.data(), kTimeRangeEndOffset)};
}

std::vector<uint8_t> EncodeBlocks(const BlockLayout& layout, size_t recordCount, const RecordWriter& writeRecord) {
  // Zero records still produce one block, with a count of 0. Example: capacity 10 and 25 records
  // give 3 blocks holding 10, 10 and 5.
  size_t blockCount = recordCount == 0 ? 1 : (recordCount + layout.capacity - 1) / layout.capacity;
  // The buffer is zero-filled, so unused record slots and padding stay zero.
  std::vector<uint8_t> bytes(blockCount * layout.blockSize, 0);
  for (size_t block = 0; block < blockCount; ++block) {
    uint8_t* start = bytes.data() + block * layout.blockSize;
    size_t first = block * layout.capacity;
    // The inner min stops the subtraction from wrapping in the empty-block case.
    size_t count = std::min(layout.capacity, recordCount - std::min(recordCount, first));
    StoreLE<uint16_t>(start, kBlockNumberOffset, static_cast<uint16_t>(block + 1));
    StoreLE<uint16_t>(start, kBlockRecordCountOffset, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) writeRecord(first + i, start + kBlockHeaderSize + i * layout.recordSize);
  }
  return bytes;
}

}  // namespace Vesk::Wire
