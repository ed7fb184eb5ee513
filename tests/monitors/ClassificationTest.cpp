// The classification of activity flag sets: SelectActivityFlag, then
// MapActivityFlag.
#include <gtest/gtest.h>

#include <cstdint>

#include "monitors/ActivityClassification.h"

namespace Orvel::Kinet {
namespace {

// One row of the table: the raw flag set, what SelectActivityFlag must return for it, and the
// activity that result maps to.
struct ClassificationCase {
  uint64_t flags;
  uint64_t selected;
  Activity activity;
};

// uint64_t{1} keeps the shift 64 bits wide, so Bit(63) is defined, where 1 << 63 on an int would
// not be.
constexpr uint64_t Bit(int n) { return uint64_t{1} << n; }

// Rows are checked in order, but each stands alone. For 0x1040 no accepted flag is present; 0x40
// falls under rule 1 and 0x1000 under rule 2, and rule 1 is tried first, so the selection is 0x20
// and the activity Activity32.
const ClassificationCase kCases[] = {
    // Single flags.
    {0x0, 0x0, Activity::None},
    {0x1, 0x1, Activity::Unknown},
    {0x2, 0x2, Activity::Unknown},
    {0x4, 0x4, Activity::Activity4},
    {0x8, 0x8, Activity::Activity8},
    {0x10, 0x4, Activity::Activity4},  // rule 3
    {0x20, 0x20, Activity::Activity32},
    {0x40, 0x20, Activity::Activity32},  // rule 1
    {0x80, 0x20, Activity::Activity32},
    {0x100, 0x20, Activity::Activity32},
    {0x200, 0x200, Activity::Activity512},
    {0x400, 0x400, Activity::Activity1024},
    {0x800, 0x800, Activity::Activity2048},
    {0x1000, 0x800, Activity::Activity2048},  // rule 2
    {0x2000, 0x800, Activity::Activity2048},
    // Bits above the known flags alone.
    {Bit(14), 1, Activity::Unknown},
    {Bit(32), 1, Activity::Unknown},
    {Bit(63), 1, Activity::Unknown},
    // An accepted flag keeps the whole set, which then names no one activity.
    {0xC, 0xC, Activity::Unknown},
    {0x60, 0x60, Activity::Unknown},
    {0x3FFF, 0x3FFF, Activity::Unknown},
    {0x4 | Bit(14), 0x4 | Bit(14), Activity::Unknown},
    {0x4 | Bit(40), 0x4 | Bit(40), Activity::Unknown},
    // No accepted flag: the first matching rule wins.
    {0x40 | 0x1000, 0x20, Activity::Activity32},  // rule 1 before rule 2
    {0x1040, 0x20, Activity::Activity32},
    {0x50, 0x20, Activity::Activity32},
    {0x10 | 0x2000, 0x800, Activity::Activity2048},  // rule 2 before rule 3
    {0x10 | Bit(14) | Bit(50), 0x4, Activity::Activity4},
};

// Three routes must agree for every row: the selection alone, mapping that selection, and
// ClassifyActivityFlags doing both at once.
TEST(ClassificationTest, FlagSetsClassifyByTheRules) {
  for (const ClassificationCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    EXPECT_EQ(SelectActivityFlag(c.flags), c.selected);
    // The output starts as a cast sentinel, so a MapActivityFlag call that leaves it unwritten
    // shows up as a mismatch.
    Activity activity = static_cast<Activity>(-1);
    MapActivityFlag(SelectActivityFlag(c.flags), activity);
    EXPECT_EQ(activity, c.activity);
    EXPECT_EQ(ClassifyActivityFlags(c.flags), c.activity);
  }
}

// Without selection first, only single flags that have their own mapping resolve. 0x10, 0x1000 and
// 0x2000 still map, but 0x40 gives Unknown, although selection would turn it into 0x20. A mixed
// set such as Bit(32)|0x4 also gives Unknown.
TEST(ClassificationTest, MapActivityFlagAloneMapsOnlySingleKnownFlags) {
  const struct {
    uint64_t flag;
    Activity activity;
  } cases[] = {
      {0x10, Activity::Activity4},        {0x1000, Activity::Activity2048}, {0x2000, Activity::Activity2048},
      {0x1, Activity::Unknown},           {0x40, Activity::Unknown},        {Bit(32), Activity::Unknown},
      {Bit(32) | 0x4, Activity::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flag 0x" << std::hex << c.flag);
    // None is expected by no row here, so an output the call leaves untouched fails the check.
    Activity activity = Activity::None;
    MapActivityFlag(c.flag, activity);
    EXPECT_EQ(activity, c.activity);
  }
}

}  // namespace
}  // namespace Orvel::Kinet
