/*
 * Exercises event tracing. Providers register with EventRegister and an enable callback, and
 * TraceSession objects enable or disable them by id with a level plus match-any and match-all
 * keyword masks. EventWrite then delivers the events that pass those filters to the enabling
 * session. The Provider helper records each callback, and the tests read the records right after
 * each call, so callbacks run inside EnableProvider, DisableProvider and the session's end. For a
 * provider that is already enabled, the callback runs inside EventRegister itself.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/Tracing.h"

namespace platform {
namespace {

// The two ids differ only in their last byte, so a session has to match the whole id.
constexpr Guid kProvider{0x1234'5678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr Guid kOtherProvider{0x1234'5678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 9}};

// One recorded enable callback; the defaulted == lets whole vectors of them be compared.
struct Callback {
  uint32_t controlCode;
  uint8_t level;
  uint64_t matchAny;
  uint64_t matchAll;
  friend bool operator==(const Callback&, const Callback&) = default;
};

// A provider that records its enable callbacks.
class Provider {
 public:
  // Passes this as the callback context, which OnEnable casts back, so the object must stay at its
  // address while it is registered.
  explicit Provider(const Guid& id = kProvider) {
    EXPECT_EQ(EventRegister(id, &Provider::OnEnable, this, &m_handle), kErrorSuccess);
  }
  // Unregisters only if Unregister has not already done so, because a second unregister fails.
  ~Provider() {
    if (m_handle != 0) EventUnregister(m_handle);
  }
  void Unregister() {
    EXPECT_EQ(EventUnregister(m_handle), kErrorSuccess);
    m_handle = 0;
  }
  // Writes event 101 with the given level and keyword and one data descriptor per item; an empty
  // item becomes a descriptor of size 0.
  uint32_t Write(uint8_t level, uint64_t keyword, std::vector<std::vector<uint8_t>> items = {}) const {
    EventDescriptor descriptor{.Id = 101, .Level = level, .Keyword = keyword};
    std::vector<EventDataDescriptor> data;
    for (const auto& item : items) data.push_back({item.data(), static_cast<uint32_t>(item.size())});
    return EventWrite(m_handle, &descriptor, static_cast<uint32_t>(data.size()), data.data());
  }
  const std::vector<Callback>& Callbacks() const { return m_callbacks; }

 private:
  // Records the arguments of each callback. The filter-data pointer is ignored.
  static void OnEnable(const Guid* sourceId, uint32_t controlCode, uint8_t level, uint64_t matchAny, uint64_t matchAll,
                       const void*, void* context) {
    auto* self = static_cast<Provider*>(context);
    EXPECT_NE(sourceId, nullptr);
    self->m_callbacks.push_back({controlCode, level, matchAny, matchAll});
  }

  uint64_t m_handle = 0;
  std::vector<Callback> m_callbacks;
};

TEST(TracingTest, EnablingAndDisablingCallTheEnableCallback) {
  Provider provider;
  EXPECT_TRUE(provider.Callbacks().empty());
  {
    TraceSession session;
    session.EnableProvider(kProvider, 4, 0x10, 0x0);
    session.EnableProvider(kOtherProvider, 5, 0x1, 0x1);  // another provider: no callback here
    session.DisableProvider(kProvider);
    session.EnableProvider(kProvider, 2, 0x30, 0x20);
  }  // the session's end disables
  // A disable callback reports the level and both masks as 0.
  const std::vector<Callback> expected = {
      {kControlCodeEnable, 4, 0x10, 0x0},
      {kControlCodeDisable, 0, 0, 0},
      {kControlCodeEnable, 2, 0x30, 0x20},
      {kControlCodeDisable, 0, 0, 0},
  };
  EXPECT_EQ(provider.Callbacks(), expected);
}

TEST(TracingTest, ARegistrationAfterTheSessionEnabledItIsEnabledInsideEventRegister) {
  TraceSession session;
  session.EnableProvider(kProvider, 4, 0xFF, 0x1);
  Provider provider;  // registers now
  // The provider was already enabled, so its callback ran before EventRegister returned.
  ASSERT_EQ(provider.Callbacks().size(), 1u);
  EXPECT_EQ(provider.Callbacks()[0], (Callback{kControlCodeEnable, 4, 0xFF, 0x1}));

  provider.Unregister();
  session.DisableProvider(kProvider);  // no callback after unregistering
  EXPECT_EQ(provider.Callbacks().size(), 1u);
}

TEST(TracingTest, TwoSessionsEnableTheUnionOfWhatTheyAskFor) {
  Provider provider;
  std::optional<TraceSession> first(std::in_place);
  TraceSession second;
  first->EnableProvider(kProvider, 3, 0x1, 0x1);
  second.EnableProvider(kProvider, 5, 0x2, 0x3);
  first.reset();
  // While both sessions are active the provider sees their union. The level is the higher one (5),
  // match-any is 0x1|0x2 = 0x3, and match-all is 0x1&0x3 = 0x1, the bits both sessions require.
  // After the first session ends, the second session's own settings return.
  const std::vector<Callback> expected = {
      {kControlCodeEnable, 3, 0x1, 0x1},
      {kControlCodeEnable, 5, 0x3, 0x1},
      {kControlCodeEnable, 5, 0x2, 0x3},  // still enabled by the second
  };
  EXPECT_EQ(provider.Callbacks(), expected);
}

TEST(TracingTest, ASessionCollectsTheEventsThatPassItsLevelAndKeywords) {
  Provider provider;
  TraceSession session;
  EXPECT_EQ(provider.Write(4, 0), kErrorSuccess);  // not enabled yet: dropped
  session.EnableProvider(kProvider, 4, 0x0F, 0x03);
  // With match-any 0x0F and match-all 0x03, a nonzero keyword must share a bit with 0x0F and hold
  // both bits of 0x03, whereas keyword 0 passes. The level must not exceed 4. For example, 0x07
  // passes, 0x01 lacks the bit 0x02, and 0x30 shares nothing with 0x0F.
  struct Case {
    uint8_t level;
    uint64_t keyword;
    bool collected;
  } const cases[] = {
      {4, 0, true},      // no keyword
      {5, 0, false},     // above the level
      {1, 0x03, true},   // all of match-all
      {4, 0x07, true},   // any and all
      {4, 0x01, false},  // misses a match-all bit
      {4, 0x30, false},  // misses match-any
  };
  for (const auto& c : cases) {
    // Cleared before each write so that the size counts only this case.
    session.ClearEvents();
    provider.Write(c.level, c.keyword);
    EXPECT_EQ(session.Events().size(), c.collected ? 1u : 0u) << "level " << int{c.level} << " keyword " << c.keyword;
  }

  // Enabling again replaces the session's settings. Level 0 admits level 255, and match-any 0x1
  // then drops the write with keyword 0x2.
  session.EnableProvider(kProvider, 0, 0x1, 0);  // level 0: every level
  session.ClearEvents();
  provider.Write(255, 0x1);
  provider.Write(255, 0x2);
  EXPECT_EQ(session.Events().size(), 1u);
}

TEST(TracingTest, EventsKeepTheirDescriptorAndPayloadBytes) {
  Provider provider;
  TraceSession session;
  session.EnableProvider(kProvider, 4, 0x1, 0);
  // The empty middle item must be kept as an empty entry, not dropped, so the items come back in
  // the same order.
  ASSERT_EQ(provider.Write(4, 0x1, {{0x01, 0x02, 0x03, 0x04}, {}, {0x61, 0x00}}), kErrorSuccess);
  std::vector<TracedEvent> events = session.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].provider, kProvider);
  EXPECT_EQ(events[0].descriptor, (EventDescriptor{.Id = 101, .Level = 4, .Keyword = 0x1}));
  const std::vector<std::vector<uint8_t>> items = {{0x01, 0x02, 0x03, 0x04}, {}, {0x61, 0x00}};
  EXPECT_EQ(events[0].items, items);
}

TEST(TracingTest, BadArgumentsAreRejected) {
  EventDescriptor descriptor{};
  // A null handle output is rejected.
  EXPECT_EQ(EventRegister(kProvider, nullptr, nullptr, nullptr), kErrorInvalidParameter);
  EXPECT_EQ(EventWrite(0, &descriptor, 0, nullptr), kErrorInvalidParameter);
  EXPECT_EQ(EventUnregister(0), kErrorInvalidParameter);
  uint64_t handle = 0;
  // A registration needs neither a callback nor a context.
  ASSERT_EQ(EventRegister(kProvider, nullptr, nullptr, &handle), kErrorSuccess);
  EXPECT_EQ(EventWrite(handle, nullptr, 0, nullptr), kErrorInvalidParameter);
  // A nonzero count with no array is rejected, and so is a descriptor that has a size but a null
  // pointer.
  EXPECT_EQ(EventWrite(handle, &descriptor, 1, nullptr), kErrorInvalidParameter);
  EventDataDescriptor missing{nullptr, 4};
  EXPECT_EQ(EventWrite(handle, &descriptor, 1, &missing), kErrorInvalidParameter);
  EXPECT_EQ(EventUnregister(handle), kErrorSuccess);
  // A handle becomes invalid once it is unregistered.
  EXPECT_EQ(EventUnregister(handle), kErrorInvalidParameter);
}

}  // namespace
}  // namespace platform
