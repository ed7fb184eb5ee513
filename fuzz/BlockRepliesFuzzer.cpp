// Every kind of block reply through the block rule and its record readers.
//
// Input: byte 0 picks the block kind (modulo 7: activity 2003, steps 1003,
// places 3003/3013, places 3014/3015, track points 3006, 3009, 3016); the
// rest is the reply as the link would hand it out. The oracle recomputes,
// from the bytes alone, whether the rule must accept the reply and which
// records it must hand out, in which order, and with which failure it must
// refuse it; every record handed out is turned into its public object.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "monitors/ActivityWire.h"
#include "monitors/HistoryReplies.h"
#include "monitors/PlaceWire.h"
#include "monitors/StepWire.h"
#include "monitors/TrackPointWire.h"
#include "platform/Error.h"

namespace {

using namespace HIDMessage;
using KinetFuzz::Le;

// The failures as numbers, not the component's constants, so that a wrong
// constant cannot agree with itself.
constexpr int32_t kNoError = 0;
constexpr int32_t kFailedToQueryData = static_cast<int32_t>(0x800703EB);
constexpr int32_t kInvalidData = static_cast<int32_t>(0x8007000D);

struct Kind {
  const BlockKind* blocks;
  void (*parse)(const uint8_t* record);
};

template <class Record>
void ParsePlace(const uint8_t* record) {
  const Record place = Record::Read(record);
  // The known-places filter reads the kind unsigned.
  if (place.Kind <= 5) place.ToPlace();
}

template <class Record>
void ParseTrackPoint(const uint8_t* record) {
  Record::Read(record).ToTrackPoint();
}

const Kind kKinds[] = {
    {&ActivityMonitorReadingBlock, [](const uint8_t* r) { ActivityMonitorReading::Read(r).ToReading(); }},
    {&StepCounterReadingBlock,
     [](const uint8_t* r) { StepCounterReading::Read(r).ToReading(StepTimestamp::WholeSecond); }},
    {&PlaceV1Block, ParsePlace<PlaceV1>},
    {&PlaceV3Block, ParsePlace<PlaceV3>},
    {&TrackPointV1Block, ParseTrackPoint<TrackPointV1>},
    {&TrackPointV2Block, ParseTrackPoint<TrackPointV2>},
    {&TrackPointV3Block, ParseTrackPoint<TrackPointV3>},
};

// What the rule must do with the reply: its failure, or the offsets of the
// records it hands out, in order.
struct Expected {
  int32_t failure = kNoError;
  std::vector<size_t> records;
};

Expected Expect(const uint8_t* reply, size_t length, const BlockKind& kind) {
  const size_t blocks = reply ? length / kind.BlockSize : 0;
  if (blocks == 0) return {platform::hresult::kFail};
  if (Le<uint16_t>(reply, (blocks - 1) * kind.BlockSize) != blocks) return {kFailedToQueryData};
  Expected expected;
  for (size_t b = 0; b < blocks; ++b) {
    const size_t count = Le<uint16_t>(reply, b * kind.BlockSize + 2);
    if (count > kind.Capacity) return {kInvalidData};
    for (size_t i = 0; i < count; ++i) expected.records.push_back(b * kind.BlockSize + 4 + i * kind.RecordSize);
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Kind& kind = kKinds[data[0] % std::size(kKinds)];
  const size_t length = size - 1;
  const auto reply = KinetFuzz::ExactCopy(data + 1, length);

  const Expected expected = Expect(reply.get(), length, *kind.blocks);
  std::vector<size_t> handedOut;
  int32_t failure = kNoError;
  try {
    WalkBlocks(reply.get(), length, *kind.blocks, [&](const uint8_t* record) {
      const size_t offset = static_cast<size_t>(record - reply.get());
      // Each record lies wholly inside its block and inside the reply.
      KINET_FUZZ_CHECK(offset % kind.blocks->BlockSize >= BlockHeader::kSize);
      KINET_FUZZ_CHECK(offset % kind.blocks->BlockSize + kind.blocks->RecordSize <= kind.blocks->BlockSize);
      KINET_FUZZ_CHECK(offset + kind.blocks->RecordSize <= length);
      handedOut.push_back(offset);
      kind.parse(record);
    });
  } catch (const platform::HResultError& error) {
    failure = error.Code();
  }

  KINET_FUZZ_CHECK(failure == expected.failure);
  // A refused reply hands out nothing, so no caller ever sees part of it.
  KINET_FUZZ_CHECK(failure != kNoError ? handedOut.empty() : handedOut == expected.records);
  return 0;
}
