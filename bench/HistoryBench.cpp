// Activity history: replies of full blocks, written by hand, walked by the
// block rule into the result vector with the record creation the activity
// monitor's history worker uses (HIDMessage::WalkBlocks,
// ActivityMonitor::CreateReading, Append to a platform vector), per record,
// against the floor of creating one shared reading and appending it to a
// reserved vector; and the heap that this walk holds at its peak.
//
// Ten days of history: one reading a minute, 14,400 records in 90 full
// blocks of 160 (3844 bytes each).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "AllocationCounter.h"
#include "Summary.h"
#include "monitors/ActivityClassification.h"
#include "monitors/ActivityMonitor.h"
#include "monitors/ActivityWire.h"
#include "monitors/HistoryReplies.h"
#include "platform/Collections.h"
#include "records/ActivityMonitorReading.h"
#include "service/LittleEndian.h"

namespace {

using Orvel::Kinet::ActivityMonitor;
using Orvel::Kinet::ActivityMonitorReading;
using ReadingRef = platform::Ref<Orvel::Kinet::IActivityMonitorReadingPublicNonVirtuals>;
using Header = HIDMessage::BlockHeader;
using Wire = HIDMessage::ActivityMonitorReading;

constexpr HIDMessage::BlockKind kBlock = HIDMessage::ActivityMonitorReadingBlock;
constexpr size_t kTenDayBlocks = 90;
constexpr int64_t kMinuteTicks = 600'000'000;
constexpr int64_t kFirstReading = 133'500'000'000'000'000;  // a DateTime in 2024
// A timed iteration walks at least this many records, so that the pause in
// which the results are released weighs little even for one block.
constexpr size_t kRecordsPerIteration = 14'400;

// A reply of `blocks` full blocks numbered 1 to `blocks`, one reading a
// minute, cycling through flag sets of every kind of activity.
std::vector<uint8_t> HistoryReply(size_t blocks) {
  static constexpr uint64_t kFlags[] = {0x1, 0x2, 0x4, 0x8, 0x20, 0x200, 0x400, 0x800, 0x40, 0x1000, 0x30};
  std::vector<uint8_t> reply(blocks * kBlock.BlockSize, 0);
  int64_t time = kFirstReading;
  size_t n = 0;
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t* block = reply.data() + b * kBlock.BlockSize;
    HIDMessage::StoreLE<uint16_t>(block, Header::kBlockNumberOffset, static_cast<uint16_t>(b + 1));
    HIDMessage::StoreLE<uint16_t>(block, Header::kRecordCountOffset, static_cast<uint16_t>(kBlock.Capacity));
    for (size_t i = 0; i < kBlock.Capacity; ++i, ++n) {
      uint8_t* record = block + Header::kSize + i * kBlock.RecordSize;
      HIDMessage::StoreLE<uint64_t>(record, Wire::kActivityFlagsOffset, kFlags[n % std::size(kFlags)]);
      HIDMessage::StoreLE<uint64_t>(record, 8, 0xA5A5A5A5A5A5A5A5);  // not read
      HIDMessage::StoreLE<int64_t>(record, Wire::kTimestampOffset, time);
      time += kMinuteTicks;
    }
  }
  return reply;
}

size_t WalksPerIteration(size_t blocks) {
  return std::max<size_t>(1, kRecordsPerIteration / (blocks * kBlock.Capacity));
}

// What the history worker does with a reply: the block rule, one reading
// per record, appended to the observable result vector.
platform::Ref<platform::Vector<ReadingRef>> Walk(std::span<const uint8_t> reply) {
  auto readings = std::make_shared<platform::Vector<ReadingRef>>();
  HIDMessage::WalkBlocks(reply.data(), reply.size(), kBlock,
                         [&](const uint8_t* record) { readings->Append(ActivityMonitor::CreateReading(record)); });
  return readings;
}

// The floors' walk, without the block rule: make(timestamp) for every
// record of the reply's full blocks, pushed on a vector reserved for all.
template <class Make>
auto ReservedWalk(std::span<const uint8_t> reply, Make make) {
  const size_t blocks = reply.size() / kBlock.BlockSize;
  std::vector<decltype(make(int64_t{}))> readings;
  readings.reserve(blocks * kBlock.Capacity);
  for (size_t b = 0; b < blocks; ++b) {
    const uint8_t* records = reply.data() + b * kBlock.BlockSize + Header::kSize;
    for (size_t i = 0; i < kBlock.Capacity; ++i) {
      readings.push_back(make(HIDMessage::LoadLE<int64_t>(records + i * kBlock.RecordSize, Wire::kTimestampOffset)));
    }
  }
  return readings;
}

// The floor: a new shared reading per record.
std::vector<platform::Ref<ActivityMonitorReading>> FloorWalk(std::span<const uint8_t> reply) {
  return ReservedWalk(reply, [](int64_t timestamp) {
    return std::make_shared<ActivityMonitorReading>(Orvel::Kinet::Activity::Unknown, platform::DateTime{timestamp});
  });
}

// For comparison: the same with a plain shared struct in place of the
// reading, which is a runtime object of the module (counted while it lives,
// reachable from itself through its weak self-reference).
struct PlainReading {
  Orvel::Kinet::Activity mode;
  int64_t timestamp;
};

std::vector<std::shared_ptr<PlainReading>> PlainWalk(std::span<const uint8_t> reply) {
  return ReservedWalk(reply, [](int64_t timestamp) {
    return std::make_shared<PlainReading>(PlainReading{Orvel::Kinet::Activity::Unknown, timestamp});
  });
}

// Nanoseconds that walks runs of body(reply) take; what they return is
// released afterwards, untimed.
template <class Body>
double TimeWalks(const std::vector<uint8_t>& reply, size_t walks, Body body) {
  std::vector<decltype(body(reply))> results;
  results.reserve(walks);
  const auto start = std::chrono::steady_clock::now();
  for (size_t w = 0; w < walks; ++w) results.push_back(body(reply));
  const auto end = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(results.data());
  return std::chrono::duration<double, std::nano>(end - start).count();
}

// The walk and its floors, in turn within each iteration, so that each
// meets the heap in the same state: the cost of a new record object depends
// much on where the allocator places it, which earlier work decides. Each
// iteration walks about kRecordsPerIteration records per kind.
void History(benchmark::State& state) {
  const auto blocks = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> reply = HistoryReply(blocks);
  const size_t walks = WalksPerIteration(blocks);
  double walkNs = 0;
  double floorNs = 0;
  double plainNs = 0;
  for (auto _ : state) {
    walkNs += TimeWalks(reply, walks, Walk);
    floorNs += TimeWalks(reply, walks, FloorWalk);
    plainNs += TimeWalks(reply, walks, PlainWalk);
  }
  const double records = static_cast<double>(state.iterations() * walks * blocks * kBlock.Capacity);
  state.counters[bench::counters::kWalkPerRecord] = walkNs / records;
  state.counters[bench::counters::kFloorNsPerRecord] = floorNs / records;
  state.counters[bench::counters::kPlainNsPerRecord] = plainNs / records;
}
BENCHMARK(History)->Name(bench::names::kHistory)->Arg(1)->Arg(10)->Arg(kTenDayBlocks)->Arg(100)->UseRealTime();

// The parse alone: the block rule and the fields of every record, classified.
void HistoryFieldsOnly(benchmark::State& state) {
  const std::vector<uint8_t> reply = HistoryReply(kTenDayBlocks);
  for (auto _ : state) {
    uint64_t sum = 0;
    HIDMessage::WalkBlocks(reply.data(), reply.size(), kBlock, [&](const uint8_t* record) {
      const auto wire = Wire::Read(record);
      sum += static_cast<uint64_t>(Orvel::Kinet::ClassifyActivityFlags(wire.ActivityFlags)) +
             static_cast<uint64_t>(wire.Timestamp);
    });
    benchmark::DoNotOptimize(sum);
  }
  state.counters[bench::counters::kRecords] = static_cast<double>(kTenDayBlocks * kBlock.Capacity);
}
BENCHMARK(HistoryFieldsOnly)->Name(bench::names::kHistoryFields)->UseRealTime();

// --- 6. Memory ----------------------------------------------------------------

// The heap held at the peak of a ten-day walk, from the reply's allocation
// to the finished result vector, against the reply plus one reading object
// per record. Counted on this thread alone: nothing else runs meanwhile.
void TenDayMemory(benchmark::State& state) {
  const std::vector<uint8_t> bytes = HistoryReply(kTenDayBlocks);
  const double records = static_cast<double>(kTenDayBlocks * kBlock.Capacity);
  int64_t peak = 0;
  int64_t replyBytes = 0;
  int64_t objectBytes = 0;
  for (auto _ : state) {
    bench::AllocationCounter::Start();
    {
      // The reply as the link hands it over: one shared array.
      auto reply = std::make_shared_for_overwrite<uint8_t[]>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), reply.get());
      replyBytes = bench::AllocationCounter::Held();
      {
        auto one = ActivityMonitor::CreateReading(reply.get() + Header::kSize);
        objectBytes = bench::AllocationCounter::Held() - replyBytes;
      }
      auto readings = Walk({reply.get(), bytes.size()});
      peak = bench::AllocationCounter::Peak();
      benchmark::DoNotOptimize(readings.get());
    }
    bench::AllocationCounter::Stop();
  }
  state.counters[bench::counters::kPeakPerRecord] = static_cast<double>(peak) / records;
  state.counters[bench::counters::kReplyPerRecord] = static_cast<double>(replyBytes) / records;
  state.counters[bench::counters::kObjectPerRecord] = static_cast<double>(objectBytes);
  state.counters[bench::counters::kFloorPerRecord] = static_cast<double>(replyBytes) / records + objectBytes;
}
BENCHMARK(TenDayMemory)->Name(bench::names::kMemory)->Iterations(1)->Repetitions(1);

}  // namespace
