// Wire formats shared by the history and list messages: the time-range
// request payload and the numbered blocks of the replies.
//
// Time range, 16 bytes (payload of 1003, 2003, 3006, 3009, 3015, 3016):
//   +0  int64  start, DateTime ticks
//   +8  int64  end, DateTime ticks
//
// A reply is a run of blocks of one fixed size. Each block:
//   +0  uint16  block number, from 1; the last block carries the block count
//   +2  uint16  number of records in this block
//   +4  records packed end to end; the rest of the block is zeros
// A reply without records is one block numbered 1 with no record.
//
// Pure functions of their arguments, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace Vesk::Wire {

inline constexpr size_t kTimeRangeSize = 16;
inline constexpr size_t kTimeRangeStartOffset = 0;
inline constexpr size_t kTimeRangeEndOffset = 8;

inline constexpr size_t kBlockNumberOffset = 0;
inline constexpr size_t kBlockRecordCountOffset = 2;
inline constexpr size_t kBlockHeaderSize = 4;

struct TimeRange {
  int64_t start = 0;
  int64_t end = 0;
};

struct BlockLayout {
  size_t blockSize;
  size_t recordSize;
  size_t capacity;  // records per block: (blockSize - 4) / recordSize exactly
};

inline constexpr BlockLayout kActivityBlock{3844, 24, 160};     // 2003
inline constexpr BlockLayout kStepBlock{3844, 24, 160};         // 1003
inline constexpr BlockLayout kPlaceV1Block{3844, 64, 60};       // 3003, 3013
inline constexpr BlockLayout kPlaceV3Block{3704, 74, 50};       // 3014, 3015
inline constexpr BlockLayout kTrackPointV1Block{3644, 56, 65};  // 3006
inline constexpr BlockLayout kTrackPointV2Block{3904, 60, 65};  // 3009
inline constexpr BlockLayout kTrackPointV3Block{3964, 72, 55};  // 3016

std::vector<uint8_t> EncodeTimeRange(const TimeRange& range);
// None unless the payload is 16 bytes.
std::optional<TimeRange> DecodeTimeRange(std::span<const uint8_t> payload);

// Writes one record at `out` (layout.recordSize bytes).
using RecordWriter = std::function<void(size_t index, uint8_t* out)>;

// The blocks of a reply with recordCount records, filled in order.
std::vector<uint8_t> EncodeBlocks(const BlockLayout& layout, size_t recordCount, const RecordWriter& writeRecord);

}  // namespace Vesk::Wire
