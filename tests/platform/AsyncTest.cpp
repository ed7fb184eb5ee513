/*
 * Checks the async layer. RunTask starts work as a Task, Then chains continuations and unwraps a
 * returned Task, and Get waits and rethrows a failure as HResultError. CreateAsyncOperation wraps
 * a callable as an operation with a status, results and one Completed handler; ready-made
 * completed, failed and canceled states report themselves in the same way. Await and
 * TaskFromOperation turn operations back into waits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/Async.h"

namespace platform {
namespace {

// Runs call and returns the code of an HResultError it throws, or kOk when it returns.
HResult CodeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const HResultError& error) {
    return error.Code();
  }
  return hresult::kOk;
}

TEST(AsyncTest, ThenChainsResultsAndUnwrapsTasks) {
  // 20 becomes 21, then a Task computing 42, which Then unwraps so that the next step gets the int
  // and makes "42".
  Task<std::string> chain = RunTask([] { return 20; })
                                .Then([](int value) { return value + 1; })
                                .Then([](int value) { return RunTask([value] { return value * 2; }); })
                                .Then([](int value) { return std::to_string(value); });
  EXPECT_EQ(chain.Get(), "42");

  std::atomic<bool> ran{false};
  // The continuation of a void task takes no argument.
  RunTask([] {}).Then([&] { ran = true; }).Get();
  EXPECT_TRUE(ran.load());
}

TEST(AsyncTest, AFailurePassesThroughThenWithoutRunningIt) {
  std::atomic<bool> ran{false};
  // The first step throws, so the continuation is skipped and Get rethrows the original code and
  // message.
  Task<int> chain = RunTask([]() -> int { Throw(hresult::kObjectClosed, u"closed"); }).Then([&](int value) {
    ran = true;
    return value;
  });
  try {
    chain.Get();
    FAIL() << "Get returned";
  } catch (const HResultError& error) {
    EXPECT_EQ(error.Code(), hresult::kObjectClosed);
    EXPECT_EQ(error.Message(), String(u"closed"));
  }
  EXPECT_FALSE(ran.load());
}

TEST(AsyncTest, CompletedHandlerFiresOnceWhetherSetBeforeOrAfterCompletion) {
  ManualResetEvent release;
  // The body blocks on release, so the operation stays Started until the test sets it.
  auto op = CreateAsyncOperation([&] {
    release.Wait();
    return 5;
  });
  EXPECT_EQ(op->Status(), AsyncStatus::Started);
  // Asking for results before completion is an illegal call.
  EXPECT_EQ(CodeOf([&] { op->GetResults(); }), hresult::kIllegalMethodCall);

  std::atomic<int> calls{0};
  ManualResetEvent called;
  op->Completed([&](const Ref<IAsyncOperation<int>>& sender, AsyncStatus status) {
    EXPECT_EQ(sender, op);
    EXPECT_EQ(status, AsyncStatus::Completed);
    calls.fetch_add(1);
    called.Set();
  });
  // Only one Completed handler is accepted; a second one fails with kIllegalMethodCall.
  EXPECT_EQ(CodeOf([&] { op->Completed([](const auto&, AsyncStatus) {}); }), hresult::kIllegalMethodCall);
  release.Set();
  // Waiting for the handler keeps calls from being read before it has run.
  called.Wait();
  EXPECT_EQ(Await(op), 5);
  EXPECT_EQ(calls.load(), 1);

  // On an operation that has completed, the handler runs at once.
  auto done = CompletedOperation(std::string("ready"));
  bool ranAtOnce = false;
  // ranAtOnce is read straight after, with no wait, so the handler must run inside Completed.
  done->Completed([&](const auto&, AsyncStatus status) { ranAtOnce = status == AsyncStatus::Completed; });
  EXPECT_TRUE(ranAtOnce);
  EXPECT_EQ(done->GetResults(), "ready");
}

TEST(AsyncTest, ReadyMadeOperationsReportTheirState) {
  // A failed operation reports Error and its code, and Await rethrows that code.
  auto failed = FailedOperation<int>(hresult::kInvalidArgument, u"no");
  EXPECT_EQ(failed->Status(), AsyncStatus::Error);
  EXPECT_EQ(failed->ErrorCode(), hresult::kInvalidArgument);
  EXPECT_EQ(CodeOf([&] { Await(failed); }), hresult::kInvalidArgument);

  auto action = CompletedAction();
  EXPECT_EQ(action->Status(), AsyncStatus::Completed);
  EXPECT_EQ(action->ErrorCode(), hresult::kOk);
  Await(action);

  auto state = std::make_shared<AsyncState<int>>();
  // Complete(1) after cancellation is ignored, so the state stays Canceled and GetResults throws
  // kCancelled.
  state->CompleteCanceled();
  state->Complete(1);  // the first completion wins
  EXPECT_EQ(state->Status(), AsyncStatus::Canceled);
  EXPECT_EQ(CodeOf([&] { state->GetResults(); }), hresult::kCancelled);
}

TEST(AsyncTest, TaskFromOperationAndActionsRoundTrip) {
  std::atomic<int> ran{0};
  // A void callable gives an operation that can be held as an IAsyncAction.
  Ref<IAsyncAction> action = CreateAsyncOperation([&] { ran.fetch_add(1); });
  TaskFromOperation(action).Get();
  EXPECT_EQ(ran.load(), 1);
  // Awaiting an empty Ref fails with kPointer.
  EXPECT_EQ(CodeOf([] { Await(Ref<IAsyncOperation<int>>()); }), hresult::kPointer);
}

}  // namespace
}  // namespace platform
