/*
 * Reduces a status to its low 16 bits, looks them up linearly in a seven-entry table, writes the
 * matching error event through the shared writer and throws.
 */
#include "diagnostics/HandleStandardErrors.h"

#include <string>

#include "diagnostics/EtwLogging.h"
#include "platform/Error.h"

namespace {

// Only the low 16 bits are matched, so every status with the same low half selects the same
// message, whatever its facility or severity bits.
struct StandardError {
  uint16_t code;  // the low 16 bits of a status
  const char16_t* message;
};

constexpr StandardError kStandardErrors[] = {
    {87, u"Invalid input parameter(s)"},
    {170, u"Component is busy"},
    {316, u"Sensor not available on this device"},
    {1003, u"Failed to query data"},
    {1164, u"Sensor deactivated"},
    {1167, u"Location is disabled"},
    {15841, u"Motion data collection is disabled"},
};

const char16_t* FindMessage(uint16_t code) {
  for (const auto& entry : kStandardErrors) {
    if (entry.code == code) return entry.message;
  }
  return nullptr;
}

void WriteErrorEvent(const platform::String& text) {
  using Orvel::Internal::EtwLogging;
  // Taking the writer first registers the provider on first use, so IsEnabled can see bits the
  // tracing system has set.
  platform::Ref<EtwLogging> writer = EtwLogging::Instance();
  if (EtwLogging::IsEnabled(EtwLogging::kErrorBit)) EtwLogging::Error(text);
}

}  // namespace

void HandleStandardErrors(int32_t status) {
  // For example, 0x80070057 has low bits 0x0057, which is 87, so it maps to "Invalid input
  // parameter(s)".
  auto code = static_cast<uint16_t>(static_cast<uint32_t>(status) & 0xFFFF);
  // A status such as 0x80070000, whose low half is 0, also returns without error.
  if (code == 0) return;

  const char16_t* message = FindMessage(code);
  if (message != nullptr) {
    WriteErrorEvent(platform::String(u"HandleStandardErrors: " + std::u16string(message)));
    // Throws the original status, not only its low bits, so callers see the full code.
    platform::Throw(status, message);
  }

  std::u16string text = u"HandleStandardErrors: err = ";
  // std::to_string yields only ASCII digits and '-', so widening each char is exact; for example
  // -2147467259 gives "err = -2147467259".
  for (char digit : std::to_string(status)) text += static_cast<char16_t>(digit);
  WriteErrorEvent(platform::String(text));
  platform::Throw(platform::hresult::kFail);
}
