/*
 * Exercises the object model: refs to the interfaces of one object, casts between them with As and
 * TryAs, weak refs, and a live-object count kept through CountedObject. Greeter implements two
 * interfaces that both derive virtually from IInspectable, so each Greeter has a single
 * IInspectable subobject by which identity is compared. Other implements neither interface and is
 * the object that queries fail on. Every Greeter changes the one file-level counter s_counter, so
 * each test has to release what it makes before it ends, and the first test expects the count to
 * start at 0.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Object.h"

namespace platform {
namespace {

// It has static storage so that it can be the template argument of CountedObject; every Greeter is
// counted here.
ObjectCounter s_counter;

// The virtual inheritance means that a class implementing both this interface and ICounter holds
// only one IInspectable base.
class IGreeter : public virtual IInspectable {
 public:
  virtual String Greet() const = 0;
};
class ICounter : public virtual IInspectable {
 public:
  virtual int Next() = 0;
};

class Greeter final : public IGreeter, public ICounter, public CountedObject<s_counter> {
 public:
  String GetRuntimeClassName() const override { return u"Orvel.PlatformTest.Greeter"; }
  String Greet() const override { return u"hi"; }
  int Next() override { return ++m_next; }
  // The test expects this to compare equal to the ref that As returns, so it shares the object's
  // existing ownership.
  Ref<ICounter> Self() { return RefFromThis<ICounter>(this); }

 private:
  // This is per object: the first call to Next returns 1.
  int m_next = 0;
};

class Other final : public IInspectable {
 public:
  String GetRuntimeClassName() const override { return u"Orvel.PlatformTest.Other"; }
};

TEST(ObjectTest, InterfacesOfOneObjectShareItsIdentityAndCount) {
  EXPECT_EQ(s_counter.Count(), 0);
  // Making the Greeter raises the count from 0 to 1, which shows the count is per live object and
  // not per reference.
  Ref<IGreeter> greeter = std::make_shared<Greeter>();
  EXPECT_EQ(s_counter.Count(), 1);
  Ref<ICounter> counter = As<ICounter>(greeter);
  EXPECT_EQ(counter->Next(), 1);
  // Both refs resolve to the same IInspectable subobject, and that is how identity across
  // interfaces is checked.
  EXPECT_EQ(As<IInspectable>(counter), As<IInspectable>(greeter));
  EXPECT_EQ(std::dynamic_pointer_cast<Greeter>(greeter)->Self(), counter);
  EXPECT_EQ(counter->GetRuntimeClassName(), String(u"Orvel.PlatformTest.Greeter"));

  // A weak ref keeps nothing alive, so once both strong refs are reset, lock yields null and the
  // count is back to 0.
  WeakRef<ICounter> weak = counter;
  greeter.reset();
  counter.reset();
  EXPECT_EQ(weak.lock(), nullptr);
  EXPECT_EQ(s_counter.Count(), 0);
}

// Objects made on some threads and released on others, as messages passed
// between threads are: the count comes back to 0, and it never reads 0 while
// an object made before lives.
TEST(ObjectTest, CountHoldsForObjectsReleasedOnOtherThreads) {
  // This object is held for the whole test, so a correct count never drops below 1 while the
  // worker pairs churn objects.
  Ref<IGreeter> lasting = std::make_shared<Greeter>();
  constexpr int kPairs = 4;
  constexpr int kObjects = 5000;
  std::atomic<bool> done{false};
  std::atomic<bool> sawZero{false};
  std::thread watcher([&] {
    while (!done.load()) {
      if (s_counter.Count() <= 0) sawZero = true;
    }
  });
  std::vector<std::thread> threads;
  for (int pair = 0; pair < kPairs; ++pair) {
    // Each producer and consumer pair has its own vector and mutex, captured by value through
    // shared_ptr so both lambdas keep them alive.
    auto handOver = std::make_shared<std::vector<Ref<IGreeter>>>();
    auto lock = std::make_shared<std::mutex>();
    threads.emplace_back([=] {
      for (int i = 0; i < kObjects; ++i) {
        Ref<IGreeter> object = std::make_shared<Greeter>();
        std::lock_guard guard(*lock);
        handOver->push_back(std::move(object));
      }
    });
    // The consumer swaps out whatever has been handed over and lets taken drop at the end of each
    // pass, so the objects die on this thread. It loops until it has released kObjects.
    threads.emplace_back([=] {
      for (int released = 0; released < kObjects;) {
        std::vector<Ref<IGreeter>> taken;
        {
          std::lock_guard guard(*lock);
          taken.swap(*handOver);
        }
        released += static_cast<int>(taken.size());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // done is set only after every pair has joined, so the watcher sampled the count over the whole
  // run.
  done = true;
  watcher.join();
  EXPECT_FALSE(sawZero.load());
  EXPECT_EQ(s_counter.Count(), 1);
  lasting.reset();
  EXPECT_EQ(s_counter.Count(), 0);
}

// Queries on objects of several classes in turn, as a thread remembers the
// class it met last: each answers for its own object, also where the
// interface lies away from the object's start (ICounter, the second base).
TEST(ObjectTest, QueriesInTurnAnswerForEachObjectsOwnClass) {
  Ref<IInspectable> first = std::make_shared<Greeter>();
  Ref<IInspectable> other = std::make_shared<Other>();
  Ref<IInspectable> second = std::make_shared<Greeter>();
  for (int round = 1; round <= 3; ++round) {
    // Next is called on first once per round, so it returns 1, 2 and 3 in turn.
    EXPECT_EQ(As<ICounter>(first)->Next(), round);
    EXPECT_EQ(TryAs<ICounter>(other), nullptr);
    Ref<ICounter> counter = As<ICounter>(second);
    // The ICounter ref must point at the ICounter subobject that dynamic_cast finds, not at the
    // start of the object.
    EXPECT_EQ(counter.get(), dynamic_cast<ICounter*>(second.get()));
    EXPECT_EQ(counter->Next(), round);
    EXPECT_EQ(As<IGreeter>(counter)->Greet(), String(u"hi"));
    EXPECT_EQ(TryAs<IGreeter>(other), nullptr);
  }
  EXPECT_EQ(s_counter.Count(), 2);
}

TEST(ObjectTest, AsFailsForMissingInterfacesAndNull) {
  Ref<IInspectable> other = std::make_shared<Other>();
  EXPECT_EQ(TryAs<IGreeter>(other), nullptr);
  // Returns the code of a thrown HResultError, or kOk if call returns normally.
  auto codeOf = [](auto call) {
    try {
      call();
    } catch (const HResultError& error) {
      return error.Code();
    }
    return hresult::kOk;
  };
  EXPECT_EQ(codeOf([&] { As<IGreeter>(other); }), hresult::kNoInterface);
  // A null ref fails with kPointer rather than kNoInterface.
  EXPECT_EQ(codeOf([] { As<IGreeter>(Ref<IInspectable>()); }), hresult::kPointer);
}

}  // namespace
}  // namespace platform
