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
#include <mutex>

#include "module/ModuleObject.h"
#include "platform/Object.h"
#include "platform/String.h"
#include "platform/Tracing.h"

struct EtwLoggingTestAccess;

namespace Orvel::Internal {

class IEtwLoggingPublicNonVirtuals : public virtual platform::IInspectable {};

class EtwLogging final : public IEtwLoggingPublicNonVirtuals, public Orvel::Kinet::ModuleObject {
 public:
  static constexpr uint32_t kInfoBit = 1u << 0;
  static constexpr uint32_t kWarningBit = 1u << 1;
  static constexpr uint32_t kErrorBit = 1u << 2;

  // {6388C2BB-C29C-4FD3-AF65-75148DBA9C15}
  static constexpr platform::Guid kProviderId{
      0x6388C2BB, 0xC29C, 0x4FD3, {0xAF, 0x65, 0x75, 0x14, 0x8D, 0xBA, 0x9C, 0x15}};

  static platform::Ref<EtwLogging> Instance();
  // Both read the memory figures first (failing with their HRESULT when they
  // cannot be read), then write the event only when its bit is set.
  static void Info(const platform::String& text);
  static void Error(const platform::String& text);

  static bool IsEnabled(uint32_t bit) { return (s_enableBits.load(std::memory_order_relaxed) & bit) != 0; }

  // Only Instance() creates the writer; the constructor registers the
  // provider and the destructor unregisters it.
  EtwLogging();
  ~EtwLogging() override;
  platform::String GetRuntimeClassName() const override { return u"Orvel.Internal.EtwLogging"; }

  static std::atomic<uint32_t> s_enableBits;

 private:
  friend struct ::EtwLoggingTestAccess;

  static constexpr uint32_t kEventCount = 3;

  // What the tracing system last asked for, and for each event bit the
  // keyword mask and level that the enable callback tests against it.
  // Written only by EnableCallback.
  struct TraceContext {
    uint8_t level = 0;
    uint64_t matchAnyKeyword = 0;
    uint64_t matchAllKeyword = 0;
    uint32_t enabled = 0;
    uint32_t eventCount = kEventCount;
    uint64_t eventKeywords[kEventCount] = {0x8000000000000000, 0x8000000000000000, 0x8000000000000000};
    uint8_t eventLevels[kEventCount] = {4, 3, 2};
  };

  static constexpr platform::EventDescriptor InfoEvent{101, 0, 9, 4, 0, 0, 0x8000000000000000};
  static constexpr platform::EventDescriptor WarningEvent{102, 0, 9, 3, 0, 0, 0x8000000000000000};
  static constexpr platform::EventDescriptor ErrorEvent{103, 0, 9, 2, 0, 0, 0x8000000000000000};

  static void Write(uint32_t bit, const platform::EventDescriptor& descriptor, const platform::String& text);
  // text may be null: the event then carries "NULL".
  static uint32_t WriteEvent(uint64_t registrationHandle, const platform::EventDescriptor& descriptor,
                             uint32_t processId, uint64_t commitBytes, uint64_t commitLimit, const char16_t* text);
  static uint32_t RegisterProvider();
  static uint32_t UnregisterProvider();
  static uint64_t GetCommitBytes();
  static uint64_t GetCommitLimit();
  static void EnableCallback(const platform::Guid* sourceId, uint32_t controlCode, uint8_t level,
                             uint64_t matchAnyKeyword, uint64_t matchAllKeyword, const void* filterData,
                             void* callbackContext);

  static platform::Ref<EtwLogging> s_instance;
  static std::once_flag s_instanceOnce;
  static uint64_t s_registrationHandle;
  static TraceContext s_traceContext;
};

// The calling pattern of every information-event writer: take the writer
// (registering the provider on first use), write the event when bit 0 is
// set, let the writer go.
void WriteInfoEvent(const platform::String& text);

}  // namespace Orvel::Internal
