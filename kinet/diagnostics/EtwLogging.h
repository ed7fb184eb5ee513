// The component's trace-event provider: information event 101 and error
// event 103, each carrying the process id, the app's memory usage and limit,
// and a text.
//
// Instance() creates the one writer on first use (exactly once, also when
// first uses overlap) and so registers the provider. Event writers test the
// event's bit before writing; the tracing system's enable callback sets the
// bits on its own thread. Callable from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "module/ModuleObject.h"
#include "platform/Object.h"
#include "platform/String.h"

namespace Orvel::Internal {

class IEtwLoggingPublicNonVirtuals : public virtual platform::IInspectable {};

class EtwLogging final : public IEtwLoggingPublicNonVirtuals, public Orvel::Kinet::ModuleObject {
 public:
  static constexpr uint32_t kInfoBit = 1u << 0;
  static constexpr uint32_t kWarningBit = 1u << 1;
  static constexpr uint32_t kErrorBit = 1u << 2;

  static platform::Ref<EtwLogging> Instance();
  static void Info(const platform::String& text);
  static void Error(const platform::String& text);

  static bool IsEnabled(uint32_t bit) { return (s_enableBits.load(std::memory_order_relaxed) & bit) != 0; }

  EtwLogging();
  ~EtwLogging() override;
  platform::String GetRuntimeClassName() const override { return u"Orvel.Internal.EtwLogging"; }

  static std::atomic<uint32_t> s_enableBits;
};

// The calling pattern of every information-event writer: take the writer
// (registering the provider on first use), write the event when bit 0 is
// set, let the writer go.
void WriteInfoEvent(const platform::String& text);

}  // namespace Orvel::Internal
