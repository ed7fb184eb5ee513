// The async layer: an operation whose body completes at once, from its
// creation to the caller's wait, against a bare task submitted to the
// thread pool and waited for.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

#include "Summary.h"
#include "TimeRuns.h"
#include "platform/Async.h"
#include "platform/ThreadPool.h"

namespace {

// Counted by the floor's tasks; outlives every task, so that no task
// touches a dead object.
std::atomic<uint32_t> s_tasksDone{0};

// The floor: the least a task of the pool needs, a count that it advances
// and the caller waits for (spinning briefly before it sleeps).
void SubmitAndWait() {
  const uint32_t expected = s_tasksDone.load(std::memory_order_seq_cst) + 1;
  platform::ThreadPool::Submit([] {
    s_tasksDone.fetch_add(1, std::memory_order_seq_cst);
    s_tasksDone.notify_one();
  });
  for (uint32_t seen = s_tasksDone.load(std::memory_order_seq_cst); seen != expected;
       seen = s_tasksDone.load(std::memory_order_seq_cst)) {
    s_tasksDone.wait(seen, std::memory_order_seq_cst);
  }
}

void CompleteAtOnce() {
  auto operation = platform::CreateAsyncOperation([] { return 1; });
  benchmark::DoNotOptimize(platform::Await(operation));
}

// The operation and its floor in turn within each iteration, so that a
// change of the machine's load meets both alike.
void Async(benchmark::State& state) {
  constexpr int kRuns = 256;
  double operationNs = 0;
  double floorNs = 0;
  for (auto _ : state) {
    operationNs += bench::TimeRuns(kRuns, CompleteAtOnce);
    floorNs += bench::TimeRuns(kRuns, SubmitAndWait);
  }
  const auto runs = static_cast<double>(state.iterations()) * kRuns;
  state.counters[bench::counters::kOperationUs] = operationNs / runs / 1e3;
  state.counters[bench::counters::kPoolFloorUs] = floorNs / runs / 1e3;
}
BENCHMARK(Async)->Name(bench::names::kAsync)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
