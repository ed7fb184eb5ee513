#include <gtest/gtest.h>

#include "platform/Object.h"

namespace platform {
namespace {

ObjectCounter s_counter;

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
  Ref<ICounter> Self() { return RefFromThis<ICounter>(this); }

 private:
  int m_next = 0;
};

class Other final : public IInspectable {
 public:
  String GetRuntimeClassName() const override { return u"Orvel.PlatformTest.Other"; }
};

TEST(ObjectTest, InterfacesOfOneObjectShareItsIdentityAndCount) {
  EXPECT_EQ(s_counter.Count(), 0);
  Ref<IGreeter> greeter = std::make_shared<Greeter>();
  EXPECT_EQ(s_counter.Count(), 1);
  Ref<ICounter> counter = As<ICounter>(greeter);
  EXPECT_EQ(counter->Next(), 1);
  EXPECT_EQ(As<IInspectable>(counter), As<IInspectable>(greeter));
  EXPECT_EQ(std::dynamic_pointer_cast<Greeter>(greeter)->Self(), counter);
  EXPECT_EQ(counter->GetRuntimeClassName(), String(u"Orvel.PlatformTest.Greeter"));

  WeakRef<ICounter> weak = counter;
  greeter.reset();
  counter.reset();
  EXPECT_EQ(weak.lock(), nullptr);
  EXPECT_EQ(s_counter.Count(), 0);
}

TEST(ObjectTest, AsFailsForMissingInterfacesAndNull) {
  Ref<IInspectable> other = std::make_shared<Other>();
  EXPECT_EQ(TryAs<IGreeter>(other), nullptr);
  auto codeOf = [](auto call) {
    try {
      call();
    } catch (const HResultError& error) {
      return error.Code();
    }
    return hresult::kOk;
  };
  EXPECT_EQ(codeOf([&] { As<IGreeter>(other); }), hresult::kNoInterface);
  EXPECT_EQ(codeOf([] { As<IGreeter>(Ref<IInspectable>()); }), hresult::kPointer);
}

}  // namespace
}  // namespace platform
