// The process-wide thread pool on which every task runs.
//
// The pool never lets queued work wait behind blocked workers: when work is
// submitted and no worker is idle, a new worker starts. A task may therefore
// wait synchronously for other tasks, however many do so at once, without
// deadlocking the pool. Workers that stay idle for a while retire.
// Thread-safe.
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

class ThreadPool {
 public:
  // REQUIRES: work does not throw (task bodies catch at their boundary).
  static void Submit(std::function<void()> work);

  // Workers alive now (busy or idle); for tests and diagnostics.
  static size_t WorkerCount();
};

}  // namespace platform
