// printf-style formatting of UTF-16 text with the conversions in their
// Windows wide-format meaning, independent of the C library's wchar_t:
//   %s   a wide (char16_t) string      %S   a narrow (8-bit, UTF-8) string
//   %hs  a narrow string               %ls, %ws  a wide string
//   %c   a wide character              %C, %hc   a narrow character
//   %d %i %u %o %x %X with the length modifiers hh h l ll I32 I64 I z j t
//   (l is the Windows long, 32 bits like I32, whatever the C++ long of this
//   platform; ll and I64 are 64 bits), %e %f %g %a with L, %p and %%.
// Flags, width and precision (also as *) work as in printf. %n writes
// nothing. A null string argument prints "(null)".
//
// Stateless and callable from any thread.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace Orvel::Internal {

// Formats into out, writing at most capacity - 1 characters and a NUL when
// capacity > 0 (out may be null when capacity is 0). Returns the length of
// the whole formatted text, not counting the NUL, as vsnprintf does.
// REQUIRES: args match the conversions of format.
size_t FormatWide(char16_t* out, size_t capacity, const char16_t* format, va_list args);

}  // namespace Orvel::Internal
