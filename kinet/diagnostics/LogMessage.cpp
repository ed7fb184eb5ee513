#include "diagnostics/LogMessage.h"

#include <cstdarg>
#include <memory>
#include <string_view>

#include "diagnostics/WideFormat.h"
#include "orvel/internal/veskclient/VeskClient.h"
#include "platform/Activation.h"

namespace {

// Ends the va_list on every way out, exceptions included.
class VaListScope {
 public:
  explicit VaListScope(va_list& args) : m_args(args) {}
  ~VaListScope() { va_end(m_args); }
  VaListScope(const VaListScope&) = delete;
  VaListScope& operator=(const VaListScope&) = delete;

 private:
  va_list& m_args;
};

// The client library's class name, built once: a line is written at every
// step of a request. Never destroyed, since other threads may still write
// lines while the process exits.
const platform::String& ClientClassName() {
  static const platform::String* const s_name =
      new platform::String(Orvel::Internal::VeskClient::kVeskServiceClientClass);
  return *s_name;
}

}  // namespace

void LogMessage(const char16_t* format, ...) {
  using Orvel::Internal::VeskClient::IVeskServiceClientStatics;

  auto statics = platform::GetActivationFactory<IVeskServiceClientStatics>(ClientClassName());
  if (!statics->IsLoggingEnabled()) return;

  va_list args;
  va_start(args, format);
  VaListScope argsScope(args);

  // Measure, then format into a buffer of exactly that size.
  va_list measureArgs;
  va_copy(measureArgs, args);
  size_t length;
  {
    VaListScope measureScope(measureArgs);
    length = Orvel::Internal::FormatWide(nullptr, 0, format, measureArgs);
  }
  auto buffer = std::make_unique_for_overwrite<char16_t[]>(length + 1);
  Orvel::Internal::FormatWide(buffer.get(), length + 1, format, args);

  // The line ends at the first NUL, also one that a conversion inserted.
  std::u16string_view line(buffer.get(), length);
  statics->Log(platform::String(line.substr(0, line.find(u'\0'))));
}
