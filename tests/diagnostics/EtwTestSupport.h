// Access to the trace writer's private operations and a few helpers to read
// traced events.
#pragma once

#include <string>
#include <vector>

#include "diagnostics/EtwLogging.h"
#include "platform/Tracing.h"

struct EtwLoggingTestAccess {
  using EtwLogging = Orvel::Internal::EtwLogging;

  static void EnableCallback(uint32_t controlCode, uint8_t level, uint64_t matchAny, uint64_t matchAll,
                             bool withContext = true) {
    EtwLogging::EnableCallback(&EtwLogging::kProviderId, controlCode, level, matchAny, matchAll, nullptr,
                               withContext ? &EtwLogging::s_traceContext : nullptr);
  }
  static const auto& Context() { return EtwLogging::s_traceContext; }
  static uint64_t RegistrationHandle() { return EtwLogging::s_registrationHandle; }
  static void WriteRawInfoEvent(const char16_t* text) {
    EtwLogging::WriteEvent(EtwLogging::s_registrationHandle, EtwLogging::InfoEvent, 1, 2, 3, text);
  }
};

inline constexpr uint64_t kBit63 = 0x8000000000000000;

// The Trace item of an event as text, without its NUL.
inline std::u16string TraceText(const platform::TracedEvent& event) {
  const std::vector<uint8_t>& bytes = event.items.at(3);
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}
