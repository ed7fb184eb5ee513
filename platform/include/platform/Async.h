// Asynchronous operations and the task library.
//
// IAsyncOperation<T> is what an asynchronous member returns (IAsyncAction is
// IAsyncOperation<void>): a status, an error code with its message, the
// result, and one completion handler. Task<T> is the task library's handle on
// the same state: RunTask starts a body on the thread pool, Then chains a
// continuation that runs only when the task succeeded, Get waits and returns
// the result or throws the failure. A body's exception becomes the
// operation's error code and message (the boundary of CurrentErrorInfo).
//
// Waiting: Await blocks the calling thread until an operation completes and
// returns its result or throws its failure. Waiting inside a task is safe: the
// pool grows while workers block. Everything here is thread-safe.
#pragma once

#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/Error.h"
#include "platform/Event.h"
#include "platform/Object.h"
#include "platform/Sync.h"
#include "platform/ThreadPool.h"

namespace platform {

enum class AsyncStatus { Started = 0, Completed = 1, Canceled = 2, Error = 3 };

class IAsyncInfo : public virtual IInspectable {
 public:
  virtual AsyncStatus Status() const = 0;
  // S_OK unless the status is Error.
  virtual HResult ErrorCode() const = 0;
  // Asks for cancellation; bodies never test for it, so a started operation
  // still completes as its body decides.
  virtual void Cancel() = 0;
};

template <class T>
class IAsyncOperation : public IAsyncInfo {
 public:
  using CompletedHandler = Delegate<const Ref<IAsyncOperation<T>>&, AsyncStatus>;
  // Set once (a second call fails with E_ILLEGAL_METHOD_CALL). Called on the
  // completing thread, or at once when the operation has completed already.
  virtual void Completed(CompletedHandler handler) = 0;
  // The result; throws the failure (its code and message), E_ILLEGAL_METHOD_CALL
  // while started and ERROR_CANCELLED when canceled.
  virtual T GetResults() = 0;
};

using IAsyncAction = IAsyncOperation<void>;

namespace detail {
struct Empty {};
template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, Empty, T>;
}  // namespace detail

// The one implementation of IAsyncOperation<T>; Task<T> wraps it.
template <class T>
class AsyncState final : public IAsyncOperation<T> {
 public:
  using CompletedHandler = typename IAsyncOperation<T>::CompletedHandler;

  String GetRuntimeClassName() const override { return u"Platform.AsyncOperation"; }

  AsyncStatus Status() const override {
    std::lock_guard guard(m_lock);
    return m_status;
  }
  HResult ErrorCode() const override {
    std::lock_guard guard(m_lock);
    return m_status == AsyncStatus::Error ? m_error.code : hresult::kOk;
  }
  void Cancel() override {}

  void Completed(CompletedHandler handler) override {
    AsyncStatus status;
    {
      std::lock_guard guard(m_lock);
      if (m_handlerSet) Throw(hresult::kIllegalMethodCall);
      m_handlerSet = true;
      status = m_status;
      if (status == AsyncStatus::Started) {
        m_handler = std::move(handler);
        return;
      }
    }
    CallHandler(handler, status);
  }

  T GetResults() override {
    std::lock_guard guard(m_lock);
    switch (m_status) {
      case AsyncStatus::Started:
        Throw(hresult::kIllegalMethodCall);
      case AsyncStatus::Canceled:
        Throw(hresult::kCancelled);
      case AsyncStatus::Error:
        Throw(m_error.code, m_error.message);
      case AsyncStatus::Completed:
        break;
    }
    if constexpr (!std::is_void_v<T>) return *m_value;
  }

  // Completion; the first of these wins, later ones are ignored.
  template <class... V>
  void Complete(V&&... value) {
    static_assert(std::is_void_v<T> == (sizeof...(V) == 0), "an operation completes with exactly its one result");
    Finish(AsyncStatus::Completed, ErrorInfo{}, std::forward<V>(value)...);
  }
  void CompleteError(ErrorInfo error) { Finish(AsyncStatus::Error, std::move(error)); }
  void CompleteCanceled() { Finish(AsyncStatus::Canceled, ErrorInfo{}); }

  // Blocks until completed; returns the final status.
  AsyncStatus Wait() {
    m_done.Wait();
    return Status();
  }

  // Runs work on the pool once completed (at once if it is).
  void OnDone(std::function<void()> work) {
    {
      std::lock_guard guard(m_lock);
      if (m_status == AsyncStatus::Started) {
        m_continuations.push_back(std::move(work));
        return;
      }
    }
    ThreadPool::Submit(std::move(work));
  }

 private:
  template <class... V>
  void Finish(AsyncStatus status, ErrorInfo error, V&&... value) {
    CompletedHandler handler;
    std::vector<std::function<void()>> continuations;
    {
      std::lock_guard guard(m_lock);
      if (m_status != AsyncStatus::Started) return;
      if constexpr (sizeof...(V) > 0) m_value.emplace(std::forward<V>(value)...);
      m_error = std::move(error);
      m_status = status;
      handler = std::move(m_handler);
      continuations.swap(m_continuations);
    }
    m_done.Set();
    for (auto& work : continuations) ThreadPool::Submit(std::move(work));
    if (handler) CallHandler(handler, status);
  }

  void CallHandler(const CompletedHandler& handler, AsyncStatus status) {
    Ref<IAsyncOperation<T>> self = RefFromThis<IAsyncOperation<T>>(this);
    try {
      handler(self, status);
    } catch (const HResultError&) {
      // A completion handler's failure goes back to nobody, as with any
      // delegate whose result the caller does not read.
    }
  }

  mutable std::mutex m_lock;
  AsyncStatus m_status = AsyncStatus::Started;
  std::optional<detail::Stored<T>> m_value;
  ErrorInfo m_error;
  bool m_handlerSet = false;
  CompletedHandler m_handler;
  std::vector<std::function<void()>> m_continuations;
  ManualResetEvent m_done;
};

template <class T>
class Task;

namespace detail {
template <class F, class... A>
using ResultOf = std::invoke_result_t<F, A...>;

template <class T>
struct TaskValue {
  using type = T;
};
template <class T>
struct TaskValue<Task<T>> {
  using type = T;
};

// Runs body and settles state with its result or its failure. This is the
// boundary of every task: it catches everything.
template <class T, class F>
void RunBody(AsyncState<T>& state, F& body) noexcept {
  try {
    if constexpr (std::is_void_v<T>) {
      body();
      state.Complete();
    } else {
      state.Complete(body());
    }
  } catch (...) {
    state.CompleteError(CurrentErrorInfo());
  }
}
}  // namespace detail

template <class T>
class Task {
 public:
  Task() = default;
  explicit Task(Ref<AsyncState<T>> state) : m_state(std::move(state)) {}

  bool Valid() const { return static_cast<bool>(m_state); }

  // Waits; returns the final status without throwing.
  AsyncStatus Wait() const { return m_state->Wait(); }

  // Waits; returns the result or throws the failure.
  T Get() const {
    m_state->Wait();
    return m_state->GetResults();
  }

  // A task that runs f with this task's result (f() for Task<void>) on the
  // pool once this task succeeded. A failure or cancellation of this task
  // passes to the new task without running f. When f returns a Task, the new
  // task completes with that task.
  template <class F>
  auto Then(F f) const {
    using R = std::conditional_t<std::is_void_v<T>, std::invoke_result<F>, std::invoke_result<F, T>>;
    using FR = typename R::type;
    using V = typename detail::TaskValue<FR>::type;
    auto next = std::make_shared<AsyncState<V>>();
    m_state->OnDone([source = m_state, next, f = std::move(f)]() mutable {
      AsyncStatus status = source->Status();
      if (status == AsyncStatus::Canceled) return next->CompleteCanceled();
      if (status == AsyncStatus::Error) {
        try {
          source->GetResults();
        } catch (...) {
          next->CompleteError(CurrentErrorInfo());
        }
        return;
      }
      auto call = [&]() -> FR {
        if constexpr (std::is_void_v<T>) {
          return f();
        } else {
          return f(source->GetResults());
        }
      };
      if constexpr (std::is_same_v<FR, Task<V>>) {
        auto inner = [&]() -> V { return call().Get(); };
        detail::RunBody(*next, inner);
      } else {
        detail::RunBody(*next, call);
      }
    });
    return Task<V>(next);
  }

  Ref<IAsyncOperation<T>> AsOperation() const { return m_state; }
  const Ref<AsyncState<T>>& State() const { return m_state; }

 private:
  Ref<AsyncState<T>> m_state;
};

// Starts body on the thread pool.
template <class F>
auto RunTask(F body) {
  using T = detail::ResultOf<F>;
  auto state = std::make_shared<AsyncState<T>>();
  ThreadPool::Submit([state, body = std::move(body)]() mutable { detail::RunBody(*state, body); });
  return Task<T>(state);
}

// An asynchronous operation (or action) over body, started on the pool.
template <class F>
auto CreateAsyncOperation(F body) {
  return RunTask(std::move(body)).AsOperation();
}

template <class T>
Ref<IAsyncOperation<T>> CompletedOperation(T value) {
  auto state = std::make_shared<AsyncState<T>>();
  state->Complete(std::move(value));
  return state;
}
inline Ref<IAsyncAction> CompletedAction() {
  auto state = std::make_shared<AsyncState<void>>();
  state->Complete();
  return state;
}
template <class T>
Ref<IAsyncOperation<T>> FailedOperation(HResult code, String message = {}) {
  auto state = std::make_shared<AsyncState<T>>();
  state->CompleteError(ErrorInfo{code, std::move(message)});
  return state;
}

// Blocks until op completes; returns its final status without throwing. An
// operation of another implementation is waited for through its completion
// handler, which it then no longer offers to anyone else.
template <class T>
AsyncStatus WaitFor(const Ref<IAsyncOperation<T>>& op) {
  if (!op) Throw(hresult::kPointer);
  if (auto* state = dynamic_cast<AsyncState<T>*>(op.get())) return state->Wait();
  auto done = std::make_shared<ManualResetEvent>();
  op->Completed([done](const Ref<IAsyncOperation<T>>&, AsyncStatus) { done->Set(); });
  done->Wait();
  return op->Status();
}

// Blocks until op completes; returns its result or throws its failure.
template <class T>
T Await(const Ref<IAsyncOperation<T>>& op) {
  WaitFor(op);
  return op->GetResults();
}

// A task that completes when op does, with its result or failure.
template <class T>
Task<T> TaskFromOperation(const Ref<IAsyncOperation<T>>& op) {
  if (auto state = std::dynamic_pointer_cast<AsyncState<T>>(op)) return Task<T>(state);
  return RunTask([op]() -> T { return Await(op); });
}

}  // namespace platform
