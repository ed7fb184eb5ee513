/*
 * Walks the format once, copying plain characters and parsing each directive into flags, width,
 * precision and length before reading the matching argument with va_arg. Every produced character
 * goes to an Output, which counts it and stores it only while room for the NUL remains, so the
 * returned count is the full length even when the buffer is small. Numbers are rendered by
 * building a narrow printf format and calling snprintf. Strings and characters are copied, or
 * converted from UTF-8 or Latin-1 bytes, and padded by PutPadded. A first call with capacity 0
 * measures and a second call fills an exact buffer, the pattern LogMessage follows.
 */
#include "diagnostics/WideFormat.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/String.h"

namespace Orvel::Internal {

namespace {

// Counts every character and stores those that fit, leaving room for the NUL.
class Output {
 public:
  Output(char16_t* out, size_t capacity) : m_out(out), m_capacity(capacity) {}

  void Put(char16_t c) {
    // With capacity 4, characters 0 to 2 are stored and the rest only counted. With capacity 0,
    // nothing is ever stored, so out may be null.
    if (m_count + 1 < m_capacity) m_out[m_count] = c;
    ++m_count;
  }
  void Put(std::u16string_view text) {
    for (char16_t c : text) Put(c);
  }
  // Narrow text that is plain ASCII (the output of snprintf).
  void PutAscii(std::string_view text) {
    // Going through unsigned char keeps bytes above 0x7F as U+0080 to U+00FF instead of
    // sign-extending them.
    for (char c : text) Put(static_cast<char16_t>(static_cast<unsigned char>(c)));
  }
  void Pad(size_t count) {
    for (size_t i = 0; i < count; ++i) Put(u' ');
  }

  size_t Finish() {
    // After truncation m_count is at least m_capacity, so the NUL lands in the last slot; for
    // example, capacity 4 and count 6 write out[3].
    if (m_capacity > 0) m_out[m_count < m_capacity ? m_count : m_capacity - 1] = u'\0';
    return m_count;
  }

 private:
  char16_t* m_out;
  size_t m_capacity;
  size_t m_count = 0;
};

// Long is l, the Windows long of 32 bits; LongLong is ll and I64.
enum class Length { None, Char, Short, Long, LongLong, Size, Max, PtrDiff, Int32, LongDouble, Wide };

struct Directive {
  std::string flags;
  // -1 means not given; 0 is a real width or precision.
  int width = -1;
  int precision = -1;
  Length length = Length::None;

  bool LeftAligned() const { return flags.find('-') != std::string::npos; }
};

// Stops at the NUL or after precision units, whichever comes first, so no more than precision
// units are read when a precision is given.
size_t WideLength(const char16_t* text, int precision) {
  size_t n = 0;
  while ((precision < 0 || n < static_cast<size_t>(precision)) && text[n] != u'\0') ++n;
  return n;
}

size_t NarrowLength(const char* text, int precision) {
  size_t n = 0;
  while ((precision < 0 || n < static_cast<size_t>(precision)) && text[n] != '\0') ++n;
  return n;
}

void PutPadded(Output& out, const Directive& directive, std::u16string_view text) {
  // A width of -1 or 0 adds no padding; text already wider than the width is never cut.
  size_t width = directive.width > 0 ? static_cast<size_t>(directive.width) : 0;
  size_t padding = width > text.size() ? width - text.size() : 0;
  if (!directive.LeftAligned()) out.Pad(padding);
  out.Put(text);
  if (directive.LeftAligned()) out.Pad(padding);
}

// Formats one numeric conversion with the C library: the flags, width and
// precision of directive, the given length modifier and conversion character.
template <class T>
void PutNumber(Output& out, const Directive& directive, const char* length, char conversion, T value) {
  // For example, flags "-0", width 8 and precision 3 with "ll" and 'd' give "%-08.3lld". The
  // callers widen every integer to long long or unsigned long long, so "ll" matches the value
  // passed.
  std::string format = "%" + directive.flags;
  if (directive.width >= 0) format += std::to_string(directive.width);
  if (directive.precision >= 0) format += "." + std::to_string(directive.precision);
  format += length;
  format += conversion;

  std::array<char, 128> small;
  int n = std::snprintf(small.data(), small.size(), format.c_str(), value);
  // A negative result from snprintf, an encoding error, drops the directive's output entirely.
  if (n < 0) return;
  if (static_cast<size_t>(n) < small.size()) {
    out.PutAscii(std::string_view(small.data(), static_cast<size_t>(n)));
    return;
  }
  // Reached when the text needs 128 chars or more, for example "%200d". The second call then
  // formats into an exact-size buffer.
  std::string large(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(large.data(), large.size(), format.c_str(), value);
  out.PutAscii(std::string_view(large.data(), static_cast<size_t>(n)));
}

// Reads the length modifier at p; advances p past it.
Length ReadLength(const char16_t*& p) {
  switch (*p) {
    case u'h':
      if (p[1] == u'h') {
        p += 2;
        return Length::Char;
      }
      ++p;
      return Length::Short;
    case u'l':
      if (p[1] == u'l') {
        p += 2;
        return Length::LongLong;
      }
      ++p;
      return Length::Long;
    case u'L':
      ++p;
      return Length::LongDouble;
    case u'w':
      ++p;
      return Length::Wide;
    case u'z':
      ++p;
      return Length::Size;
    case u'j':
      ++p;
      return Length::Max;
    case u't':
      ++p;
      return Length::PtrDiff;
    // A bare "I" is taken as the size modifier; only "I64" and "I32" consume three characters.
    case u'I':
      if (p[1] == u'6' && p[2] == u'4') {
        p += 3;
        return Length::LongLong;
      }
      if (p[1] == u'3' && p[2] == u'2') {
        p += 3;
        return Length::Int32;
      }
      ++p;
      return Length::Size;
    default:
      return Length::None;
  }
}

int ReadNumber(const char16_t*& p) {
  int value = 0;
  while (*p >= u'0' && *p <= u'9') {
    // Digits beyond the limit are consumed but ignored, so int never overflows; for example,
    // "1234567890" reads as 123456789.
    if (value < 100000000) value = value * 10 + (*p - u'0');
    ++p;
  }
  return value;
}

}  // namespace

size_t FormatWide(char16_t* out, size_t capacity, const char16_t* format, va_list args) {
  Output output(out, capacity);
  const char16_t* p = format;
  while (*p != u'\0') {
    if (*p != u'%') {
      output.Put(*p++);
      continue;
    }
    // start keeps the '%' so an unknown or cut-off directive can be echoed verbatim.
    const char16_t* start = p++;
    if (*p == u'%') {
      output.Put(u'%');
      ++p;
      continue;
    }

    Directive directive;
    // Flags are ASCII and go into the narrow snprintf format unchanged.
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0')
      directive.flags += static_cast<char>(*p++);
    if (*p == u'*') {
      ++p;
      int width = va_arg(args, int);
      if (width < 0) {
        directive.flags += '-';
        // A negative '*' width means left-aligned, as in printf. INT32_MIN cannot be negated, so
        // it becomes width 0.
        width = width == INT32_MIN ? 0 : -width;
      }
      directive.width = width;
    } else if (*p >= u'0' && *p <= u'9') {
      directive.width = ReadNumber(p);
    }
    if (*p == u'.') {
      ++p;
      if (*p == u'*') {
        ++p;
        int precision = va_arg(args, int);
        // A negative '*' precision counts as omitted.
        directive.precision = precision < 0 ? -1 : precision;
      } else {
        directive.precision = ReadNumber(p);
      }
    }
    directive.length = ReadLength(p);

    char16_t conversion = *p;
    if (conversion == u'\0') {
      // An incomplete conversion at the end is kept as text.
      output.Put(std::u16string_view(start, static_cast<size_t>(p - start)));
      break;
    }
    ++p;

    switch (conversion) {
      case u'd':
      case u'i': {
        long long value;
        switch (directive.length) {
          case Length::Char:
            // hh and h arguments arrive promoted to int and are narrowed back; for example, %hhd
            // with 300 prints 44.
            value = static_cast<signed char>(va_arg(args, int));
            break;
          case Length::Short:
            value = static_cast<short>(va_arg(args, int));
            break;
          case Length::Long:  // the Windows long
          case Length::Int32:
            // l reads 32 bits whatever the size of the platform's long.
            value = va_arg(args, int32_t);
            break;
          case Length::LongLong:
            value = va_arg(args, long long);
            break;
          case Length::Size:
          case Length::PtrDiff:
            // Signed size and pointer-difference values are read as ptrdiff_t; the unsigned branch
            // reads size_t.
            value = va_arg(args, ptrdiff_t);
            break;
          case Length::Max:
            value = va_arg(args, intmax_t);
            break;
          default:
            value = va_arg(args, int);
            break;
        }
        PutNumber(output, directive, "ll", static_cast<char>(conversion), value);
        break;
      }
      case u'u':
      case u'o':
      case u'x':
      case u'X': {
        unsigned long long value;
        switch (directive.length) {
          case Length::Char:
            value = static_cast<unsigned char>(va_arg(args, unsigned int));
            break;
          case Length::Short:
            value = static_cast<unsigned short>(va_arg(args, unsigned int));
            break;
          case Length::Long:  // the Windows long
          case Length::Int32:
            value = va_arg(args, uint32_t);
            break;
          case Length::LongLong:
            value = va_arg(args, unsigned long long);
            break;
          case Length::Size:
          case Length::PtrDiff:
            value = va_arg(args, size_t);
            break;
          case Length::Max:
            value = va_arg(args, uintmax_t);
            break;
          default:
            value = va_arg(args, unsigned int);
            break;
        }
        PutNumber(output, directive, "ll", static_cast<char>(conversion), value);
        break;
      }
      case u'e':
      case u'E':
      case u'f':
      case u'F':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        // A float argument is promoted to double, so only double or long double is ever read.
        if (directive.length == Length::LongDouble) {
          PutNumber(output, directive, "L", static_cast<char>(conversion), va_arg(args, long double));
        } else {
          PutNumber(output, directive, "", static_cast<char>(conversion), va_arg(args, double));
        }
        break;
      case u'p': {
        // The value is rendered as uppercase hex zero-padded to 2 * sizeof(void*) digits, 16 on a
        // 64-bit build. The directive's own width and '-' flag then apply through PutPadded, and
        // its precision is ignored.
        auto value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        Directive pointer;
        pointer.flags = "0";
        pointer.width = static_cast<int>(2 * sizeof(void*));
        std::array<char16_t, 2 * sizeof(void*) + 1> text{};
        Output into(text.data(), text.size());
        PutNumber(into, pointer, "ll", 'X', static_cast<unsigned long long>(value));
        size_t n = into.Finish();
        // The buffer holds one more slot than the digit count, so Output stores every digit; min
        // bounds the view to what was stored.
        PutPadded(output, directive, std::u16string_view(text.data(), std::min(n, text.size() - 1)));
        break;
      }
      case u'c':
      case u'C': {
        // %C is narrow unless l or w is given, while %c is narrow only with h. Either way the
        // argument is read as a promoted int.
        bool narrow = conversion == u'C' ? directive.length != Length::Long && directive.length != Length::Wide
                                         : directive.length == Length::Short;
        int value = va_arg(args, int);
        // A narrow character maps its low 8 bits directly to U+0000 to U+00FF, with no UTF-8
        // decoding.
        char16_t c = narrow ? static_cast<char16_t>(static_cast<unsigned char>(value)) : static_cast<char16_t>(value);
        PutPadded(output, directive, std::u16string_view(&c, 1));
        break;
      }
      case u's':
      case u'S': {
        bool narrow = conversion == u'S' ? directive.length != Length::Long && directive.length != Length::Wide
                                         : directive.length == Length::Short;
        if (narrow) {
          const char* text = va_arg(args, const char*);
          if (text == nullptr) {
            PutPadded(output, directive,
                      std::u16string_view(u"(null)").substr(0, WideLength(u"(null)", directive.precision)));
          } else {
            platform::String wide =
                platform::String::FromUtf8(std::string_view(text, NarrowLength(text, directive.precision)));
            PutPadded(output, directive, wide.View());
          }
        } else {
          const char16_t* text = va_arg(args, const char16_t*);
          if (text == nullptr) text = u"(null)";
          // For wide strings the precision counts UTF-16 units.
          PutPadded(output, directive, std::u16string_view(text, WideLength(text, directive.precision)));
        }
        break;
      }
      case u'n':
        // Writing through an argument is never done; the pointer is skipped.
        (void)va_arg(args, void*);
        break;
      default:
        // Not a conversion: kept as text.
        output.Put(std::u16string_view(start, static_cast<size_t>(p - start)));
        break;
    }
  }
  // The count includes characters that did not fit, as vsnprintf's return value does.
  return output.Finish();
}

}  // namespace Orvel::Internal
