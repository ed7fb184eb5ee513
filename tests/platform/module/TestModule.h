// What the platform tests know of the test module "Orvel.PlatformTest"
// (libOrvel.PlatformTest.so), which they reach only by runtime class name.
#pragma once

#include <cstdint>

#include "platform/Object.h"

namespace platformtest {

inline constexpr char16_t kWidgetClass[] = u"Orvel.PlatformTest.Widget";
// Served by module "Orvel.PlatformTest" although module
// "Orvel.PlatformTest.Sub" would be asked first.
inline constexpr char16_t kNestedWidgetClass[] = u"Orvel.PlatformTest.Sub.Widget";
// A class that apps may not construct.
inline constexpr char16_t kStaticsClass[] = u"Orvel.PlatformTest.Statics";
// A class whose factory fails with E_OUTOFMEMORY, thrown inside the module.
inline constexpr char16_t kFailingClass[] = u"Orvel.PlatformTest.Failing";

class IWidget : public virtual platform::IInspectable {
 public:
  virtual int32_t Value() const = 0;
  // After Close, Value fails with RO_E_CLOSED.
  virtual void Close() = 0;
};

}  // namespace platformtest
