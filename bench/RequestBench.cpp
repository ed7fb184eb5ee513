// Requests through the link over the scripted service: one round trip
// against the bare round trips of a long-lived delivery thread, requests in
// flight from 1, 8 and 64 threads, and the joining of a 1 MiB reply against
// one copy of its bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "EchoThreads.h"
#include "Summary.h"
#include "TimeRuns.h"
#include "diagnostics/LogMessage.h"
#include "platform/Activation.h"
#include "platform/Async.h"
#include "platform/Collections.h"
#include "service/VeskServiceClientHelper.h"
#include "veskclient/testing/ScriptedService.h"

// Files a whole reply under a request id and wakes the request, as the
// link's handler does when the last chunk comes in, so that the joining of a
// large reply can be timed without the library's delivery of every chunk.
struct VeskServiceClientHelperTestAccess {
  using ChunkList = VeskServiceClientHelper::ChunkList;

  static void FileReply(VeskServiceClientHelper& link, uint16_t requestId, std::shared_ptr<ChunkList> chunks) {
    {
      platform::ReaderWriterLock::WriteGuard guard(link.m_replyLock);
      link.m_replyChunks[requestId] = std::move(chunks);
    }
    std::shared_ptr<platform::ManualResetEvent> event;
    {
      platform::ReaderWriterLock::ReadGuard guard(link.m_pendingLock);
      if (auto* filed = link.m_pendingRequests.Find(requestId)) event = *filed;
    }
    if (event) event->Set();
  }
};

namespace {

using Access = VeskServiceClientHelperTestAccess;
using Form = VeskServiceClientHelper::RequestForm;
using Vesk::Testing::ScriptedReply;
using Vesk::Testing::SentMessage;

constexpr uint16_t kReadingMessage = 2001;    // one 24-byte record
constexpr uint16_t kFiledMessage = 2003;      // its reply is filed by the bench
constexpr uint16_t kDeliveredMessage = 3003;  // its chunks come from the scripted service
constexpr int32_t kPatientTimeoutMs = 60'000;
constexpr size_t kLargeReply = size_t{1} << 20;
constexpr size_t kChunkSize = 3844;
// The scripted service records every message sent; the benchmarks forget
// them now and then so that the record stays small.
constexpr uint64_t kForgetSentEvery = 1024;

struct LinkEnvironment {
  std::shared_ptr<Vesk::Testing::ScriptedService> service;
  platform::Ref<VeskServiceClientHelper> link;
};

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  return bytes;
}

std::vector<size_t> ChunkSizes(size_t total) {
  std::vector<size_t> sizes(total / kChunkSize, kChunkSize);
  if (total % kChunkSize != 0) sizes.push_back(total % kChunkSize);
  return sizes;
}

// The pattern of `total` bytes, split as ChunkSizes(total) says; none for 0.
std::vector<std::vector<uint8_t>> ChunkBytes(size_t total) {
  const std::vector<uint8_t> bytes = Pattern(total);
  std::vector<std::vector<uint8_t>> pieces;
  auto from = bytes.begin();
  for (size_t size : ChunkSizes(total)) {
    const auto to = from + static_cast<ptrdiff_t>(size);
    pieces.emplace_back(from, to);
    from = to;
  }
  return pieces;
}

// One link, activated, over a scripted service that answers every message
// at once from the library's delivery thread.
LinkEnvironment& TheLink() {
  static LinkEnvironment s_environment = [] {
    LinkEnvironment environment;
    environment.service = Vesk::Testing::UseScriptedService();
    environment.link = platform::Await(VeskServiceClientHelper::FromServiceAsync());
    if (!environment.link) platform::Throw(platform::hresult::kFail, u"the scripted service did not connect");
    platform::Await(environment.link->ActivateAsync());
    environment.link->m_timeoutMs = kPatientTimeoutMs;

    ScriptedReply reading;
    reading.payload = Pattern(24);
    environment.service->SetReply(kReadingMessage, reading);
    // The bench files this message's reply itself.
    environment.service->SetReply(kFiledMessage, Vesk::Testing::NoReply());
    ScriptedReply large;
    large.payload = Pattern(kLargeReply);
    large.chunkSizes = ChunkSizes(kLargeReply);
    environment.service->SetReply(kDeliveredMessage, large);
    return environment;
  }();
  return s_environment;
}

bool InvokeReading(LinkEnvironment& environment) {
  int32_t status = 0;
  uint32_t length = 0;
  auto reply = environment.link->InvokeCurrentActivityReading(status, length);
  benchmark::DoNotOptimize(reply.Bytes());
  return status == 0 && length == 24 && reply;
}

// --- 1. One request round trip ----------------------------------------------

// The request and its two floors in turn within each iteration, so that a
// change of the machine's load meets all three alike. The floors' threads
// live as long as the benchmark, like the library's delivery thread.
void RoundTrip(benchmark::State& state) {
  constexpr int kRequests = 1024;
  constexpr int kSpinTrips = 1024;
  constexpr int kCondVarTrips = 64;
  LinkEnvironment& environment = TheLink();
  bench::SpinEcho spin;
  bench::CondVarEcho condVar;
  double invokeNs = 0;
  double spinNs = 0;
  double condVarNs = 0;
  bool failed = false;
  for (auto _ : state) {
    invokeNs += bench::TimeRuns(kRequests, [&] { failed |= !InvokeReading(environment); });
    spinNs += bench::TimeRuns(kSpinTrips, [&] { spin.RoundTrip(); });
    condVarNs += bench::TimeRuns(kCondVarTrips, [&] { condVar.RoundTrip(); });
    environment.service->ClearSent();
    if (failed) {
      state.SkipWithError("unexpected reply");
      break;
    }
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters[bench::counters::kInvokeUs] = invokeNs / (iterations * kRequests) / 1e3;
  state.counters[bench::counters::kSpinUs] = spinNs / (iterations * kSpinTrips) / 1e3;
  state.counters[bench::counters::kCondVarUs] = condVarNs / (iterations * kCondVarTrips) / 1e3;
  state.counters[bench::counters::kRequests] = iterations * kRequests;
  state.counters[bench::counters::kSpinTrips] = iterations * kSpinTrips;
}
BENCHMARK(RoundTrip)->Name(bench::names::kRoundTrip)->UseRealTime()->Unit(benchmark::kMillisecond);

// --- 2. Requests in flight ----------------------------------------------------

void InFlight(benchmark::State& state) {
  LinkEnvironment& environment = TheLink();
  uint64_t count = 0;
  for (auto _ : state) {
    if (!InvokeReading(environment)) {
      state.SkipWithError("unexpected reply");
      break;
    }
    if (state.thread_index() == 0 && ++count % kForgetSentEvery == 0) environment.service->ClearSent();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(InFlight)
    ->Name(bench::names::kInFlight)
    ->Threads(1)
    ->Threads(8)
    ->Threads(64)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// --- 3. Chunk joining ---------------------------------------------------------

// The chunks of a reply of `total` bytes, as the library builds messages;
// one empty chunk for 0.
std::shared_ptr<Access::ChunkList> MakeChunkList(size_t total) {
  auto chunks = std::make_shared<Access::ChunkList>();
  std::vector<std::vector<uint8_t>> pieces = ChunkBytes(total);
  if (pieces.empty()) pieces.emplace_back();
  for (std::vector<uint8_t>& piece : pieces) {
    auto message = platform::As<VeskServiceClientHelper::IVeskMessage>(
        platform::GetActivationFactory(Orvel::Internal::VeskClient::kVeskMessageClass)->ActivateInstance());
    message->Payload(std::make_shared<platform::Vector<uint8_t>>(std::move(piece)));
    chunks->Append(std::move(message));
  }
  return chunks;
}

// REQUIRES: target has room for the bytes of all sources.
void CopyChunks(const std::vector<std::vector<uint8_t>>& sources, uint8_t* target) {
  for (const auto& source : sources) {
    std::memcpy(target, source.data(), source.size());
    target += source.size();
  }
}

// The floor of joining: one new array of the reply's size, each chunk's
// bytes copied into it once.
void AllocateAndCopy(const std::vector<std::vector<uint8_t>>& sources) {
  auto bytes = std::make_shared_for_overwrite<uint8_t[]>(kLargeReply);
  CopyChunks(sources, bytes.get());
  benchmark::DoNotOptimize(bytes.get());
  benchmark::ClobberMemory();
}

// One id-only InvokeGeneral of messageId per iteration, each reply checked
// to hold `total` bytes.
void InvokeEveryIteration(benchmark::State& state, LinkEnvironment& environment, uint16_t messageId, size_t total) {
  uint64_t count = 0;
  for (auto _ : state) {
    int32_t status = 0;
    uint32_t length = 0;
    auto reply = environment.link->InvokeGeneral<uint8_t>(status, length, HIDMessage::Request{messageId}, Form::IdOnly);
    benchmark::DoNotOptimize(reply.Bytes());
    if (status != 0 || length != total || !reply) {
      state.SkipWithError("unexpected reply");
      break;
    }
    if (++count % kForgetSentEvery == 0) environment.service->ClearSent();
  }
  environment.service->ClearSent();
}

// A request whose whole reply is filed, and the request woken, by the
// scripted service's send hook on the requesting thread: the reply is there
// before the wait begins, so the request's time is its own work and the
// joining, with no thread to wake. Against a reply of one empty chunk, the
// difference is the joining of the bytes.
void JoinFiled(benchmark::State& state, size_t total) {
  LinkEnvironment& environment = TheLink();
  std::shared_ptr<Access::ChunkList> chunks = MakeChunkList(total);
  environment.service->SetOnSend([&environment, chunks](const SentMessage& sent) {
    if (sent.messageId == kFiledMessage) Access::FileReply(*environment.link, sent.requestId, chunks);
  });
  InvokeEveryIteration(state, environment, kFiledMessage, total);
  environment.service->SetOnSend(nullptr);
}

void JoinFull(benchmark::State& state) { JoinFiled(state, kLargeReply); }
BENCHMARK(JoinFull)->Name(bench::names::kJoinFull)->UseRealTime()->Unit(benchmark::kMicrosecond);

void JoinBaseline(benchmark::State& state) { JoinFiled(state, 0); }
BENCHMARK(JoinBaseline)->Name(bench::names::kJoinBaseline)->UseRealTime()->Unit(benchmark::kMicrosecond);

void JoinCopyFloor(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>> sources = ChunkBytes(kLargeReply);
  for (auto _ : state) AllocateAndCopy(sources);
}
BENCHMARK(JoinCopyFloor)->Name(bench::names::kJoinCopyFloor)->UseRealTime()->Unit(benchmark::kMicrosecond);

void JoinMemcpy(benchmark::State& state) {
  const std::vector<std::vector<uint8_t>> sources = ChunkBytes(kLargeReply);
  std::vector<uint8_t> target(kLargeReply);
  for (auto _ : state) {
    CopyChunks(sources, target.data());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(JoinMemcpy)->Name(bench::names::kJoinMemcpy)->UseRealTime()->Unit(benchmark::kMicrosecond);

// For comparison: the same reply with every chunk built by the scripted
// service and handed to the link by the delivery thread.
void JoinDelivered(benchmark::State& state) { InvokeEveryIteration(state, TheLink(), kDeliveredMessage, kLargeReply); }
BENCHMARK(JoinDelivered)->Name(bench::names::kJoinDelivered)->UseRealTime()->Unit(benchmark::kMicrosecond);

// --- Pieces of a request -----------------------------------------------------

// One diagnostic line with logging off, as a request writes six of them: the
// lookup of the client library's statics by class name and its answer.
void PiecesLogLine(benchmark::State& state) {
  TheLink();
  for (auto _ : state) LogMessage(u"[%S] Prepared message with request id: %d", "Pieces", 1);
}
BENCHMARK(PiecesLogLine)->Name(bench::names::kPiecesLogLine);

// The activation-factory lookup alone.
void PiecesFactoryLookup(benchmark::State& state) {
  TheLink();
  for (auto _ : state) {
    auto factory = platform::GetActivationFactory(Orvel::Internal::VeskClient::kVeskServiceClientClass);
    benchmark::DoNotOptimize(factory.get());
  }
}
BENCHMARK(PiecesFactoryLookup)->Name(bench::names::kPiecesFactoryLookup);

}  // namespace
