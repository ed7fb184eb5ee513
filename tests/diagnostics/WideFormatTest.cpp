// The wide formatter behind the log lines: the Windows meaning of the
// conversions, bounded output and the measured length.
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>

#include "diagnostics/WideFormat.h"
#include "platform/String.h"

namespace {

using Orvel::Internal::FormatWide;

// Measures, then formats into a buffer of exactly that size.
std::string Format(const char16_t* format, ...) {
  // The first FormatWide consumes args, so a copy is made for the second pass.
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // A null buffer with capacity 0 only measures the line, in characters and without the NUL.
  size_t length = FormatWide(nullptr, 0, format, args);
  // The '?' fill makes any character that the second pass fails to write show up in the result.
  std::u16string text(length, u'?');
  // length + 1 leaves room for the NUL, which lands in the u16string's own terminator slot.
  size_t written = FormatWide(text.data(), length + 1, format, again);
  va_end(again);
  va_end(args);
  EXPECT_EQ(written, length);
  return platform::String(text).ToUtf8();
}

// name becomes the test's name. The lambda puts off the variadic call until the test runs, so each
// case fails on its own.
struct FormatCase {
  const char* name;
  std::function<std::string()> format;
  std::string expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// The h and hh modifiers truncate: 65537 under %hd keeps its low 16 bits and prints 1, and 257
// under %hhu keeps its low 8 bits and prints 1.
const FormatCase kCases[] = {
    {"NarrowNameInWideLine",
     [] { return Format(u"[%S] Prepared message with request id: %d", "VeskServiceClientHelper::InvokeGeneral", 1); },
     "[VeskServiceClientHelper::InvokeGeneral] Prepared message with request id: 1"},
    {"UnsignedAndHex", [] { return Format(u"Service: %u vid: 0x%x pid: 0x%x", 1u, 0x1209u, 0x1u); },
     "Service: 1 vid: 0x1209 pid: 0x1"},
    {"HexOfFailingStatus", [] { return Format(u"status: 0x%x %X", 0x800700EAu, 0xABCDu); }, "status: 0x800700ea ABCD"},
    {"SignedExtremes", [] { return Format(u"%d %d %u", -1, INT_MIN, UINT_MAX); }, "-1 -2147483648 4294967295"},
    {"LengthModifiers",
     [] { return Format(u"%hd %hhu %ld %lld %I64d %zu", 65537, 257, int32_t{-2147467259}, LLONG_MIN, 5LL, size_t{7}); },
     "1 1 -2147467259 -9223372036854775808 5 7"},
    // l is the Windows long: 32 bits, whatever the C++ long of this platform.
    {"LongIsThirtyTwoBits",
     [] {
       // %lx of -5 gives fffffffb, eight digits and so 32 bits. %lo of 8 is octal 10.
       return Format(u"%ld|%li|%lu|%lx|%lX|%lo|%I32d", int32_t{-5}, INT32_MIN, uint32_t{0xFFFFFFFB}, int32_t{-5},
                     uint32_t{0xABCDEF01}, uint32_t{8}, int32_t{-7});
     },
     "-5|-2147483648|4294967291|fffffffb|ABCDEF01|10|-7"},
    {"LongLongAndI64AreSixtyFourBits",
     [] {
       // Both ll and I64 print all 16 hex digits and the full range of the unsigned 64-bit type.
       return Format(u"%lld|%llx|%I64d|%I64X|%llu", -5LL, 0x123456789ABCDEF0ULL, -5LL, 0xFEDCBA9876543210ULL,
                     ULLONG_MAX);
     },
     "-5|123456789abcdef0|-5|FEDCBA9876543210|18446744073709551615"},
    {"LongWideCharactersAndStrings", [] { return Format(u"%lc%lC|%lS|%ls", u'a', u'\u00E9', u"wide", u"too"); },
     "a\xC3\xA9|wide|too"},
    {"WideStrings", [] { return Format(u"%s|%ls|%ws", u"wide", u"also", u"too"); }, "wide|also|too"},
    {"NarrowStrings",
     [] {
       // The literal is split because \x would otherwise swallow the hex digit e into the
       // preceding escape.
       return Format(u"%S|%hs|%S", "narrow", "also",
                     "Gr\xC3\xBC\xC3\x9F"
                     "e");
     },
     "narrow|also|Gr\xC3\xBC\xC3\x9F"
     "e"},
    {"NullStrings",
     [] { return Format(u"%S %s", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr)); },
     "(null) (null)"},
    {"WidthAndPrecision", [] { return Format(u"%5d|%-5d|%05d|%.3S|%6.2s|%-4S|", 42, 42, 42, "abcdef", u"xyz", "ab"); },
     "   42|42   |00042|abc|    xy|ab  |"},
    {"StarWidthAndPrecision", [] { return Format(u"%*d|%-*d|%.*S", 4, 7, 3, 7, 2, "abc"); }, "   7|7  |ab"},
    {"Characters", [] { return Format(u"%c%C%c", u'\u00E9', 'x', u'!'); }, "\xC3\xA9x!"},
    {"Floating", [] { return Format(u"%.2f %e", 3.14159, 1.0); }, "3.14 1.000000e+00"},
    {"PercentAndUnknown", [] { return Format(u"100%% %y %"); }, "100% %y %"},
    {"WritesNothingThroughN",
     [] {
       // A count still 5 afterwards shows that %n stores nothing.
       int count = 5;
       std::string text = Format(u"a%nb", &count);
       return text + std::to_string(count);
     },
     "ab5"},
    {"Empty", [] { return Format(u""); }, ""},
};

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, FormatsAsWindowsWidePrintf) { EXPECT_EQ(GetParam().format(), GetParam().expected); }

// Each case's name becomes its test name, so the names must stay unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Conversions, FormatTest, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

std::u16string FormatInto(size_t capacity, size_t* length, const char16_t* format, ...) {
  // Eight '#' mark every character that FormatWide leaves untouched. The capacity passed in must
  // not exceed 8.
  std::u16string buffer(8, u'#');
  va_list args;
  va_start(args, format);
  *length = FormatWide(buffer.data(), capacity, format, args);
  va_end(args);
  return buffer;
}

TEST(FormatBoundsTest, WritesWithinCapacityAndReportsTheWholeLength) {
  size_t length = 0;
  // With capacity 5, four characters and a NUL fit, and the rest stays '#'. The returned 8 is
  // still the full length of "abcdef12".
  std::u16string buffer = FormatInto(5, &length, u"%S%d", "abcdef", 12);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(buffer, std::u16string(u"abcd\0###", 8));

  // With capacity 0 nothing is written, not even a NUL, yet the full length 6 is returned.
  buffer = FormatInto(0, &length, u"%d", 123456);
  EXPECT_EQ(length, 6u);
  EXPECT_EQ(buffer, u"########");
}

}  // namespace
