/*
 * Turns a set of activity flag bits into one Activity in two steps: SelectActivityFlag narrows the
 * set, and MapActivityFlag maps the result through a fixed switch. For example, 0x1000 holds no
 * accepted bit and misses the mask 0x1C0. It then meets the mask 0x3000, so it becomes 0x800 and
 * maps to Activity2048.
 */
#include "monitors/ActivityClassification.h"

namespace Orvel::Kinet {

uint64_t SelectActivityFlag(uint64_t flags) {
  if (flags == 0) return 0;
  if ((flags & KnownActivityFlags) == 0) return 1;
  // The set passes unchanged even when it holds several bits. For example, 0x24 then reaches the
  // switch's default and maps to Unknown.
  if ((flags & AcceptedActivityFlags) != 0) return flags;
  for (const ActivityFlagRule& rule : ActivityFlagRules) {
    if ((flags & rule.Mask) != 0) return rule.Replacement;
  }
  // Unreachable: the rules cover every known flag that is not accepted.
  return 1;
}

void MapActivityFlag(uint64_t flag, Activity& activity) {
  if ((flag >> 32) != 0) {
    activity = Activity::Unknown;
    return;
  }
  switch (flag) {
    case 0x0:
      activity = Activity::None;
      break;
    case 0x4:
    case 0x10:
      activity = Activity::Activity4;
      break;
    case 0x8:
      activity = Activity::Activity8;
      break;
    case 0x20:
      activity = Activity::Activity32;
      break;
    case 0x200:
      activity = Activity::Activity512;
      break;
    case 0x400:
      activity = Activity::Activity1024;
      break;
    case 0x800:
    case 0x1000:
    case 0x2000:
      activity = Activity::Activity2048;
      break;
    default:
      activity = Activity::Unknown;
      break;
  }
}

Activity ClassifyActivityFlags(uint64_t flags) {
  Activity activity = Activity::Unknown;
  MapActivityFlag(SelectActivityFlag(flags), activity);
  return activity;
}

}  // namespace Orvel::Kinet
