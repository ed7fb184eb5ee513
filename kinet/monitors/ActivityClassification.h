// Classification of the sensor service's activity flags.
//
// The service describes the activity of a moment as a set of flag bits (64
// bits in an activity reading, 16 in a third-form track point); apps see one
// Activity. SelectActivityFlag reduces the set to one flag (or keeps a set
// that already holds an accepted flag) and MapActivityFlag maps that flag to
// an Activity. Pure functions: no state, no failure, any thread.
#pragma once

#include <array>
#include <cstdint>

#include "orvel/kinet/Enums.h"

namespace Orvel::Kinet {

// Flags the service reports as they are: 0x1, 0x2, 0x4, 0x8, 0x20, 0x200,
// 0x400 and 0x800. A set holding any of them is kept whole.
inline constexpr uint64_t AcceptedActivityFlags = 0xE2F;

// Only bits 0 to 13 carry known flags.
inline constexpr uint64_t KnownActivityFlags = 0x3FFF;

struct ActivityFlagRule {
  uint64_t Replacement;
  uint64_t Mask;
};

// Tried in order for a set without accepted flags; the first rule whose mask
// the set meets gives the flag. Every known flag outside AcceptedActivityFlags
// (bits 4, 6, 7, 8, 12, 13) lies in one of the masks.
inline constexpr std::array<ActivityFlagRule, 3> ActivityFlagRules = {{
    {0x20, 0x1C0},
    {0x800, 0x3000},
    {0x4, 0x810},
}};

// 0 for the empty set, 1 for a set without known flags, the set unchanged
// when it holds an accepted flag, else the replacement of the first matching
// rule.
uint64_t SelectActivityFlag(uint64_t flags);

// Writes into activity the Activity of one flag as SelectActivityFlag gives
// it; anything that is not a single mapped flag is Activity::Unknown.
void MapActivityFlag(uint64_t flag, Activity& activity);

// MapActivityFlag(SelectActivityFlag(flags)).
Activity ClassifyActivityFlags(uint64_t flags);

}  // namespace Orvel::Kinet
