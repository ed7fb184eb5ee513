/*
 * Converts between String's UTF-16 text and UTF-8 or Latin-1 bytes. FromUtf8 checks each
 * continuation byte against a range set by the lead byte, so every ill-formed sequence becomes
 * U+FFFD, and AppendCodePoint stores the result as one unit or a surrogate pair; ToUtf8 joins
 * surrogate pairs and AppendUtf8 writes one to four bytes. Empty input leaves m_text unset.
 */
#include "platform/String.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

void AppendCodePoint(std::u16string& out, uint32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    // Example: U+1F600 becomes 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

String::String(const char16_t* text) {
  if (text != nullptr && *text != u'\0') m_text = std::make_shared<const std::u16string>(text);
}

String::String(std::u16string_view text) {
  if (!text.empty()) m_text = std::make_shared<const std::u16string>(text);
}

// Each maximal ill-formed subsequence becomes one U+FFFD: overlong forms,
// surrogates, values above U+10FFFF and truncated sequences included.
String String::FromUtf8(std::string_view utf8) {
  std::u16string out;
  // The byte count bounds the output: a sequence of n bytes yields at most n UTF-16 units.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    size_t length;
    uint32_t cp;
    // These bounds apply only to the first continuation byte and are reset to 0x80..0xBF after it;
    // E0 80 80 breaks at once and yields three U+FFFD.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0F;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t taken = 1;
    while (taken < length && i + taken < utf8.size()) {
      const auto next = static_cast<uint8_t>(utf8[i + taken]);
      if (next < low || next > high) break;
      cp = (cp << 6) | (next & 0x3F);
      low = 0x80;
      high = 0xBF;
      ++taken;
    }
    if (taken < length) {
      out.push_back(kReplacement);
    } else {
      AppendCodePoint(out, cp);
    }
    // The byte that ended a truncated sequence is not consumed and is read again as a lead: E2 82
    // 41 gives U+FFFD then 'A'.
    i += taken;
  }
  return String(std::u16string_view(out));
}

String String::FromLatin1(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<uint8_t>(bytes[i]);
  return String(std::u16string_view(out));
}

// An unpaired surrogate becomes U+FFFD.
std::string String::ToUtf8() const {
  const std::u16string_view text = View();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

}  // namespace platform
