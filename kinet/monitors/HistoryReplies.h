// Validating and walking the replies of the monitors' queries.
//
// History and list replies are a run of fixed-size blocks:
//
//   block:  +0 uint16 BlockNumber | +2 uint16 RecordCount | +4 records, packed
//
// Blocks are numbered from 1 and the last block carries the block count;
// record i of a block starts at 4 + i * record size. The replies to messages
// 1001, 1002, 2001 and 2002 instead hold one 24-byte record at byte 0.
//
// Everything here is a pure function of the reply's bytes, callable from any
// thread; failures are thrown as platform::HResultError.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Error.h"
#include "platform/Time.h"
#include "service/HIDMessage.h"
#include "service/LittleEndian.h"

namespace HIDMessage {

inline constexpr platform::HResult kInvalidData = platform::MakeHResult(0x8007000D);
inline constexpr platform::HResult kFailedToQueryData = platform::MakeHResult(0x800703EB);

// Low 16 bits of a status by which the service says it has no such data
// (0x80070490).
inline constexpr uint16_t kNotFoundCode = 1168;
constexpr bool IsNotFoundStatus(int32_t status) { return (static_cast<uint32_t>(status) & 0xFFFFu) == kNotFoundCode; }

// A duration that a reply carries in whole seconds, in ticks: the product is
// taken in unsigned 64-bit arithmetic, modulo 2^64, without a range check.
constexpr platform::TimeSpan SecondsToTimeSpan(uint64_t seconds) {
  return {static_cast<int64_t>(seconds * static_cast<uint64_t>(platform::kTicksPerSecond))};
}

struct BlockHeader {
  static constexpr size_t kSize = 4;
  static constexpr size_t kBlockNumberOffset = 0;
  static constexpr size_t kRecordCountOffset = 2;

  uint16_t BlockNumber = 0;
  uint16_t RecordCount = 0;

  // REQUIRES: block points at kSize readable bytes.
  static BlockHeader Read(const uint8_t* block) {
    return {LoadLE<uint16_t>(block, kBlockNumberOffset), LoadLE<uint16_t>(block, kRecordCountOffset)};
  }
};

// The shape of the blocks of one reply kind.
struct BlockKind {
  size_t BlockSize;
  size_t RecordSize;
  size_t Capacity;  // records a block has room for
};

// {block size, record size, capacity}, with the messages whose replies use them.
inline constexpr BlockKind ActivityMonitorReadingBlock{3844, 24, 160};  // 2003
inline constexpr BlockKind StepCounterReadingBlock{3844, 24, 160};      // 1003
inline constexpr BlockKind PlaceV1Block{3844, 64, 60};                  // 3003, 3013
inline constexpr BlockKind PlaceV3Block{3704, 74, 50};                  // 3014, 3015
inline constexpr BlockKind TrackPointV1Block{3644, 56, 65};             // 3006
inline constexpr BlockKind TrackPointV2Block{3904, 60, 65};             // 3009
inline constexpr BlockKind TrackPointV3Block{3964, 72, 55};             // 3016

constexpr bool IsExactBlock(const BlockKind& kind) {
  return kind.BlockSize == BlockHeader::kSize + kind.Capacity * kind.RecordSize;
}
static_assert(IsExactBlock(ActivityMonitorReadingBlock) && IsExactBlock(StepCounterReadingBlock) &&
              IsExactBlock(PlaceV1Block) && IsExactBlock(PlaceV3Block) && IsExactBlock(TrackPointV1Block) &&
              IsExactBlock(TrackPointV2Block) && IsExactBlock(TrackPointV3Block));

// Checks a block reply before any record is read and returns its number of
// whole blocks, length / kind.BlockSize (trailing bytes are never read).
// Throws E_FAIL without a message when the reply holds no whole block;
// fails through HandleStandardErrors(0x800703EB) ("Failed to query data")
// when the last block's number is not the block count (no other block's
// number is read); throws 0x8007000D without a message when any block's
// RecordCount exceeds kind.Capacity.
// REQUIRES: reply points at length readable bytes (a null reply counts as
// holding no block). Callers settle a missing or empty reply first.
size_t CheckBlocks(const uint8_t* reply, size_t length, const BlockKind& kind);

// Walks a block reply: validates it with CheckBlocks, then calls
// onRecord(const uint8_t* record) for every record, blocks in reply order and
// records in block order. Nothing is handed out when validation fails, so a
// failure never leaves a partial result. A failure thrown by onRecord ends the
// walk and propagates.
template <class OnRecord>
void WalkBlocks(const uint8_t* reply, size_t length, const BlockKind& kind, OnRecord&& onRecord) {
  const size_t blockCount = CheckBlocks(reply, length, kind);
  for (size_t b = 0; b < blockCount; ++b) {
    const uint8_t* block = reply + b * kind.BlockSize;
    const size_t recordCount = BlockHeader::Read(block).RecordCount;
    for (size_t i = 0; i < recordCount; ++i) {
      onRecord(static_cast<const uint8_t*>(block + BlockHeader::kSize + i * kind.RecordSize));
    }
  }
}

// The single record of a reply to message 1001, 1002, 2001 or 2002.
inline constexpr size_t kSingleRecordSize = 24;

// Returns the record at byte 0 of the reply, or null when the status's low
// 16 bits are 1168 (the service has no such reading). Any other status goes
// to HandleStandardErrors, which throws unless its low 16 bits are 0. A
// missing reply, or one shorter than kSingleRecordSize, throws 0x8007000D
// without a message.
const uint8_t* SingleRecord(int32_t status, const uint8_t* reply, size_t length);

}  // namespace HIDMessage
