#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <vector>

#include "platform/Async.h"
#include "platform/ThreadPool.h"

namespace platform {
namespace {

// 64 callers each wait for a task that waits for a task: every one of the
// 192 tasks blocks until all 64 innermost tasks have started, so a pool that
// did not grow while its workers block would never finish.
TEST(ThreadPoolTest, NestedWaitsThreeDeepNeverDeadlock) {
  constexpr int kCallers = 64;
  std::latch innermostStarted(kCallers);
  std::atomic<int> finished{0};
  std::vector<Task<int>> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.push_back(RunTask([&, i] {
      return RunTask([&, i] {
               return RunTask([&, i] {
                        innermostStarted.arrive_and_wait();
                        // Every one of the 192 tasks holds a worker now.
                        EXPECT_GE(ThreadPool::WorkerCount(), static_cast<size_t>(3 * kCallers));
                        finished.fetch_add(1);
                        return i;
                      })
                   .Get();
             })
          .Get();
    }));
  }
  for (int i = 0; i < kCallers; ++i) EXPECT_EQ(callers[i].Get(), i);
  EXPECT_EQ(finished.load(), kCallers);
}

}  // namespace
}  // namespace platform
