// Immutable UTF-16 text, the string type of every platform interface.
//
// A null string and an empty string are the same value. Copies share one
// buffer, so passing strings by value is cheap. Safe to use from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

class String {
 public:
  String() = default;
  String(const char16_t* text);      // NOLINT(google-explicit-constructor): literals convert
  String(std::u16string_view text);  // NOLINT(google-explicit-constructor)

  // Decodes UTF-8; invalid sequences become U+FFFD.
  static String FromUtf8(std::string_view utf8);
  // Widens each byte to the code unit of the same value (U+0000 to U+00FF).
  static String FromLatin1(std::string_view bytes);

  std::string ToUtf8() const;
  std::u16string_view View() const { return m_text ? std::u16string_view(*m_text) : std::u16string_view(); }
  // Never null; the buffer ends with a NUL that Size() does not count.
  const char16_t* Data() const { return m_text ? m_text->c_str() : u""; }
  size_t Size() const { return m_text ? m_text->size() : 0; }
  bool Empty() const { return Size() == 0; }

  friend bool operator==(const String& a, const String& b) { return a.View() == b.View(); }

 private:
  std::shared_ptr<const std::u16string> m_text;
};

}  // namespace platform
