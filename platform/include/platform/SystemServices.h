// The platform's system classes that the component activates by name:
// "Windows.System.MemoryManager" (the app's memory usage and limit),
// "Windows.Foundation.Uri" (a URI made from text) and
// "Windows.System.Launcher" (opens a URI with the app registered for its
// scheme). They are registered with the activation of Activation.h when the
// platform library loads. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/Async.h"
#include "platform/Event.h"
#include "platform/Object.h"
#include "platform/String.h"

namespace platform {

inline constexpr char16_t kMemoryManagerClass[] = u"Windows.System.MemoryManager";
inline constexpr char16_t kUriClass[] = u"Windows.Foundation.Uri";
inline constexpr char16_t kLauncherClass[] = u"Windows.System.Launcher";

// Statics of Windows.System.MemoryManager, read from the running process:
// usage is the resident memory; the limit is the cgroup memory limit, else
// the address-space limit, else physical memory.
class IMemoryManagerStatics : public virtual IInspectable {
 public:
  virtual uint64_t AppMemoryUsage() = 0;
  virtual uint64_t AppMemoryUsageLimit() = 0;
};

class IUri : public virtual IInspectable {
 public:
  virtual String AbsoluteUri() const = 0;
  // The scheme without its colon, lower-case.
  virtual String SchemeName() const = 0;
};

class IUriFactory : public virtual IInspectable {
 public:
  // Fails with E_INVALIDARG when the text has no "scheme:" prefix.
  virtual Ref<IUri> CreateUri(const String& text) = 0;
};

class ILauncherStatics : public virtual IInspectable {
 public:
  // Completes with true when a handler registered for the URI's scheme took
  // it, with false when none is registered. Returns before the handler runs.
  virtual Ref<IAsyncOperation<bool>> LaunchUriAsync(const Ref<IUri>& uri) = 0;
};

// Apps (and tests) register the handler of a URI scheme (without colon).
using UriSchemeHandler = std::function<void(const Ref<IUri>&)>;
EventRegistrationToken RegisterUriSchemeHandler(const String& scheme, UriSchemeHandler handler);
void UnregisterUriSchemeHandler(EventRegistrationToken token);

namespace testing {
// While false, activating Windows.System.MemoryManager fails with
// REGDB_E_CLASSNOTREG.
void SetMemoryManagerReachable(bool reachable);
}  // namespace testing

}  // namespace platform
