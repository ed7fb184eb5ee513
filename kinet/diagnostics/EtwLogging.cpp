/*
 * Writes trace events through a registered event provider. A lazily created singleton registers
 * the provider when constructed and unregisters it when destroyed. Each Info or Error write
 * records the process id, the app's memory usage and limit, and the text. EnableCallback, called
 * by the tracing system, turns a session's level and keywords into a mask in s_enableBits, with
 * one bit per event, which Write checks before writing. The registration handle and the trace
 * context are process-wide statics shared by all of these.
 */
#include "diagnostics/EtwLogging.h"

#include <array>

#include "diagnostics/EtwManifest.h"
#include "platform/Activation.h"
#include "platform/SystemServices.h"
#include "platform/Time.h"

namespace Orvel::Internal {

// Bit i is set while event i passes the current session's level and keyword filters; it stays 0
// until a session enables the provider.
std::atomic<uint32_t> EtwLogging::s_enableBits{0};
platform::Ref<EtwLogging> EtwLogging::s_instance;
std::once_flag EtwLogging::s_instanceOnce;
uint64_t EtwLogging::s_registrationHandle = 0;
EtwLogging::TraceContext EtwLogging::s_traceContext;

namespace {

// The manifest and the message table travel with the writer into every
// library that links it.
[[gnu::used]] const void* const kCarriedResources[] = {kEtwManifest, &kEtwMessageTable};

}  // namespace

EtwLogging::EtwLogging() { RegisterProvider(); }

EtwLogging::~EtwLogging() { UnregisterProvider(); }

// call_once makes concurrent first callers create a single instance; later calls return that same
// object.
platform::Ref<EtwLogging> EtwLogging::Instance() {
  std::call_once(s_instanceOnce, [] { s_instance = std::make_shared<EtwLogging>(); });
  return s_instance;
}

void EtwLogging::Info(const platform::String& text) { Write(kInfoBit, InfoEvent, text); }

void EtwLogging::Error(const platform::String& text) { Write(kErrorBit, ErrorEvent, text); }

// The memory figures are read before the enabled check, so each call queries the memory manager
// even when nothing is written.
void EtwLogging::Write(uint32_t bit, const platform::EventDescriptor& descriptor, const platform::String& text) {
  uint64_t commitBytes = GetCommitBytes();
  uint64_t commitLimit = GetCommitLimit();
  if (!IsEnabled(bit)) return;
  WriteEvent(s_registrationHandle, descriptor, platform::GetCurrentProcessId(), commitBytes, commitLimit, text.Data());
}

uint32_t EtwLogging::WriteEvent(uint64_t registrationHandle, const platform::EventDescriptor& descriptor,
                                uint32_t processId, uint64_t commitBytes, uint64_t commitLimit, const char16_t* text) {
  // A null text is written as the literal NULL, so the event still carries a terminated string.
  static constexpr char16_t kNoText[] = u"NULL";
  if (text == nullptr) text = kNoText;
  // Counts code units up to the NUL; the text descriptor covers them plus the NUL, so "ab" gives 3
  // units, 6 bytes.
  size_t characters = 0;
  while (text[characters] != u'\0') ++characters;

  // PID (Int32), CommitBytes (Int64), CommitLimit (Int64), Trace (UTF-16 with NUL).
  std::array<platform::EventDataDescriptor, 4> data{{
      {&processId, sizeof(processId)},
      {&commitBytes, sizeof(commitBytes)},
      {&commitLimit, sizeof(commitLimit)},
      {text, static_cast<uint32_t>((characters + 1) * sizeof(char16_t))},
  }};
  return platform::EventWrite(registrationHandle, &descriptor, static_cast<uint32_t>(data.size()), data.data());
}

uint32_t EtwLogging::RegisterProvider() {
  // Returns 0 without registering again while a handle is held.
  if (s_registrationHandle != 0) return 0;
  return platform::EventRegister(kProviderId, &EtwLogging::EnableCallback, &s_traceContext, &s_registrationHandle);
}

uint32_t EtwLogging::UnregisterProvider() {
  if (s_registrationHandle == 0) return 0;
  uint32_t status = platform::EventUnregister(s_registrationHandle);
  // Clearing the handle lets a later RegisterProvider register anew and turns a second unregister
  // into a no-op.
  s_registrationHandle = 0;
  return status;
}

uint64_t EtwLogging::GetCommitBytes() {
  return platform::GetActivationFactory<platform::IMemoryManagerStatics>(platform::kMemoryManagerClass)
      ->AppMemoryUsage();
}

uint64_t EtwLogging::GetCommitLimit() {
  return platform::GetActivationFactory<platform::IMemoryManagerStatics>(platform::kMemoryManagerClass)
      ->AppMemoryUsageLimit();
}

void EtwLogging::EnableCallback(const platform::Guid* /*sourceId*/, uint32_t controlCode, uint8_t level,
                                uint64_t matchAnyKeyword, uint64_t matchAllKeyword, const void* /*filterData*/,
                                void* callbackContext) {
  auto* context = static_cast<TraceContext*>(callbackContext);
  if (context == nullptr) return;

  // Control codes other than enable and disable leave the context and the mask unchanged.
  if (controlCode == platform::kControlCodeEnable) {
    context->level = level;
    context->matchAnyKeyword = matchAnyKeyword;
    context->matchAllKeyword = matchAllKeyword;
    context->enabled = 1;
    uint32_t bits = 0;
    for (uint32_t i = 0; i < context->eventCount; ++i) {
      uint64_t keywords = context->eventKeywords[i];
      // Session level 0 accepts every event; otherwise an event passes when its level is at or
      // below the session's, so session level 4 passes event levels 1 to 4.
      bool levelPasses = level == 0 || level >= context->eventLevels[i];
      bool keywordsPass =
          keywords == 0 || ((keywords & matchAnyKeyword) != 0 && (keywords & matchAllKeyword) == matchAllKeyword);
      if (levelPasses && keywordsPass) bits |= 1u << i;
    }
    // The mask is stored once, after the loop, so readers see either the old mask or the whole new
    // one.
    s_enableBits.store(bits);
  } else if (controlCode == platform::kControlCodeDisable) {
    context->level = 0;
    context->matchAnyKeyword = 0;
    context->matchAllKeyword = 0;
    context->enabled = 0;
    // Disabling clears every bit, so IsEnabled is false for all events until the next enable.
    s_enableBits.store(0);
  }
}

void WriteInfoEvent(const platform::String& text) {
  // Getting the instance first registers the provider before the enabled check, and holding it
  // keeps the writer alive during the write.
  platform::Ref<EtwLogging> writer = EtwLogging::Instance();
  if (EtwLogging::IsEnabled(EtwLogging::kInfoBit)) EtwLogging::Info(text);
}

}  // namespace Orvel::Internal
