/*
 * Checks the white space table and the trimming built around it. The table is compared with ICU
 * for each code point up to U+10FFFF, and trimming is checked on valid and broken UTF-8.
 */
#include "base/white_space.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>

namespace {

TEST(WhiteSpace, TheTableIsTheUnicodeWhiteSpaceProperty) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(base::white_space::contains(c),
              u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0)
        << std::hex << static_cast<unsigned>(c);
  }
}

TEST(WhiteSpace, TrimRemovesUnicodeWhiteSpaceAtTheEnds) {
  struct Case {
    std::string text;
    std::string both;
    std::string end;
  };
  // `end` keeps leading white space, unlike `both`. The U+0085 literals are split before the a,
  // which would otherwise be read as a hex digit of the escape.
  const Case cases[] = {
      {"", "", ""},
      {" \t\n", "", ""},
      {"a", "a", "a"},
      {"  a b  ", "a b", "  a b"},
      {"\xE3\x80\x80x\xC2\xA0", "x", "\xE3\x80\x80x"},  // ideographic and no-break space
      {"\xE2\x80\xA8x\xE2\x80\x8B", "x\xE2\x80\x8B", "\xE2\x80\xA8x\xE2\x80\x8B"},  // ZWSP stays
      {" \x80 ", "\x80", " \x80"},  // an invalid byte is no white space
      {"\xC2\x85"
       "a\xC2\x85",
       "a",
       "\xC2\x85"
       "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base::white_space::trim(c.text), c.both) << c.text;
    EXPECT_EQ(base::white_space::trim_end(c.text), c.end) << c.text;
  }
}

}  // namespace
