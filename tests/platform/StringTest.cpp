/*
 * Exercises String: a null String equals an empty one and still has a NUL-terminated buffer, and
 * copies share their buffer. It also checks that FromUtf8, ToUtf8 and FromLatin1 convert to and
 * from UTF-16, putting U+FFFD in place of ill-formed input.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/String.h"

namespace platform {
namespace {

TEST(StringTest, NullAndEmptyAreTheSameValue) {
  String null;
  String empty(u"");
  EXPECT_EQ(null, empty);
  EXPECT_TRUE(null.Empty());
  EXPECT_EQ(null.Size(), 0u);
  // Even a default-constructed String gives a non-null Data that points at a NUL, so it can be
  // read as a C string.
  ASSERT_NE(null.Data(), nullptr);
  EXPECT_EQ(null.Data()[0], u'\0');
  // Constructing from a null pointer yields the same value as default construction.
  EXPECT_EQ(String(static_cast<const char16_t*>(nullptr)), null);
  EXPECT_EQ(null.ToUtf8(), "");
}

TEST(StringTest, CopiesShareTheTextAndDataEndsWithNul) {
  String text(u"steps");
  String copy = text;
  // The equal Data pointers show that copying shares the characters rather than duplicating them.
  EXPECT_EQ(copy.Data(), text.Data());
  EXPECT_EQ(text.Size(), 5u);
  EXPECT_EQ(text.Data()[5], u'\0');
}

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

TEST(StringTest, FromUtf8DecodesAndReplacesEachIllFormedSubpart) {
  // Each maximal ill-formed subpart becomes one U+FFFD. A valid prefix cut short by the end or by
  // an ASCII byte gives one replacement for all its bytes, while the overlong, surrogate and
  // out-of-range cases give one replacement per byte, as their expected outputs show.
  const Utf8Case cases[] = {
      {"ascii", "Kinet", u"Kinet"},
      {"two bytes", "\xC3\xA9", u"\u00E9"},
      {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
      {"four bytes", "\xF0\x9F\x98\x80", u"\U0001F600"},
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"overlong two bytes", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated at end", "a\xE2\x82", u"a\uFFFD"},
      {"truncated before ascii", "\xF0\x9F\x98z", u"\uFFFDz"},
      {"invalid lead byte", "\xFF", u"\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(String::FromUtf8(c.utf8).View(), c.utf16) << c.name;
  }
}

TEST(StringTest, ToUtf8EncodesPairsAndReplacesUnpairedSurrogates) {
  EXPECT_EQ(String(u"\u00E9\u20AC\U0001F600").ToUtf8(), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // Each unpaired surrogate, whether high or low, comes out as a single replacement character.
  const char16_t unpaired[] = {u'a', 0xD800, u'b', 0xDC00, 0};
  EXPECT_EQ(String(unpaired).ToUtf8(),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(StringTest, FromLatin1WidensEveryByte) {
  // The embedded NUL is kept, so the length comes from the std::string and not from a terminator.
  // Each byte maps to the code unit of the same value.
  const std::string bytes = {'A', '\0', static_cast<char>(0xE9), static_cast<char>(0xFF)};
  String text = String::FromLatin1(bytes);
  ASSERT_EQ(text.Size(), 4u);
  EXPECT_EQ(text.View(), std::u16string_view(u"A\0\u00E9\u00FF", 4));
}

}  // namespace
}  // namespace platform
