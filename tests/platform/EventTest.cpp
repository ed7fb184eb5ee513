/*
 * Checks Event<int>: Add hands out distinct nonzero tokens, Remove takes them back, and Raise
 * calls the handlers registered when it began, in order. A handler failing with one of the codes
 * for a vanished target is removed and the raise goes on, while kInvalidArgument ends the raise
 * and propagates. WeakDelegate binds a member function to an object it does not keep alive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Event.h"

namespace platform {
namespace {

using IntEvent = Event<int>;

// The order in which handlers ran, by name.
struct Calls {
  std::vector<std::string> names;
  // Returns a handler that appends name each time it runs.
  IntEvent::Handler Recorder(std::string name) {
    return [this, name](int) { names.push_back(name); };
  }
  // Appends name before throwing, so the record shows that the handler ran even when the raise
  // then fails.
  IntEvent::Handler Failing(std::string name, HResult code) {
    return [this, name, code](int) {
      names.push_back(name);
      Throw(code);
    };
  }
};

TEST(EventTest, TokensAreDistinctAndRemoveIgnoresUnknownTokens) {
  IntEvent event;
  Calls calls;
  EventRegistrationToken first = event.Add(calls.Recorder("a"));
  EventRegistrationToken second = event.Add(calls.Recorder("b"));
  EXPECT_NE(first, second);
  EXPECT_NE(first.value, 0);
  // A token that was never issued is ignored rather than failing.
  event.Remove(EventRegistrationToken{second.value + 100});
  event.Remove(first);
  event.Raise(1);
  EXPECT_EQ(calls.names, std::vector<std::string>{"b"});
  EXPECT_EQ(
      [&] {
        try {
          // Adding an empty handler fails with kPointer.
          event.Add(IntEvent::Handler());
        } catch (const HResultError& error) {
          return error.Code();
        }
        return hresult::kOk;
      }(),
      hresult::kPointer);
}

TEST(EventTest, AHandlerWhoseTargetIsGoneIsRemovedAndTheRaiseGoesOn) {
  for (HResult gone : {hresult::kServerUnavailable, hresult::kDisconnected, hresult::kScriptThreadGone}) {
    IntEvent event;
    Calls calls;
    event.Add(calls.Recorder("before"));
    event.Add(calls.Failing("gone", gone));
    event.Add(calls.Recorder("after"));
    event.Raise(1);
    event.Raise(2);
    // "gone" runs once: the first raise drops it and goes on to "after", and the second skips it.
    EXPECT_EQ(calls.names, (std::vector<std::string>{"before", "gone", "after", "before", "after"}))
        << std::hex << gone;
  }
}

TEST(EventTest, AnyOtherFailureEndsTheRaiseAndPropagates) {
  IntEvent event;
  Calls calls;
  event.Add(calls.Recorder("before"));
  event.Add(calls.Failing("failing", hresult::kInvalidArgument));
  event.Add(calls.Recorder("after"));
  // The failure ends each raise before "after", and because the handler is kept, both rounds end
  // the same way.
  for (int round = 0; round < 2; ++round) {
    try {
      event.Raise(round);
      FAIL() << "Raise returned";
    } catch (const HResultError& error) {
      EXPECT_EQ(error.Code(), hresult::kInvalidArgument);
    }
  }
  // The failing handler stays registered.
  EXPECT_EQ(calls.names, (std::vector<std::string>{"before", "failing", "before", "failing"}));
}

TEST(EventTest, ARaiseCallsTheHandlersRegisteredWhenItBegan) {
  IntEvent event;
  Calls calls;
  EventRegistrationToken second{};
  event.Add([&](int) {
    calls.names.push_back("first");
    event.Remove(second);  // runs in this raise's snapshot all the same
    event.Add(calls.Recorder("added"));
  });
  second = event.Add(calls.Recorder("second"));
  event.Raise(1);
  // "second" still runs though it was removed, and "added" does not, because it came after the
  // raise began.
  EXPECT_EQ(calls.names, (std::vector<std::string>{"first", "second"}));
}

class Listener {
 public:
  // Adds each raised value to the total.
  void OnValue(int value) { m_total += value; }
  int Total() const { return m_total; }

 private:
  int m_total = 0;
};

TEST(EventTest, WeakDelegateFailsDisconnectedOnceItsTargetIsGone) {
  auto listener = std::make_shared<Listener>();
  // The delegate calls OnValue on listener without keeping it alive.
  auto handler = WeakDelegate<IntEvent::Handler>(listener, &Listener::OnValue);
  IntEvent event;
  event.Add(handler);
  event.Raise(3);
  EXPECT_EQ(listener->Total(), 3);

  // Dropping the last shared_ptr ends the listener, so the delegate's next call fails with
  // kDisconnected.
  listener.reset();
  try {
    handler(1);
    FAIL() << "the call went through";
  } catch (const HResultError& error) {
    EXPECT_EQ(error.Code(), hresult::kDisconnected);
  }
  event.Raise(4);  // removes the handler quietly
  // The kDisconnected from the delegate made Raise remove it, leaving no handlers.
  EXPECT_FALSE(event.HasHandlers());
}

}  // namespace
}  // namespace platform
