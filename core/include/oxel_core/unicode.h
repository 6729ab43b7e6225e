// UTF-8 decoding and the Unicode character properties the text core shares:
// word characters, white space and full lowercase mappings, each with an ASCII fast path.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace oxel_core::unicode {

// Length in bytes of the UTF-8 sequence that starts with `lead`
// (1 below 0x80, 2 below 0xE0, 3 below 0xF0, else 4).
constexpr std::size_t sequence_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Decodes the character starting at byte `byte` and advances `byte` past it.
// The text is valid UTF-8 by contract; a truncated sequence stops at the end.
char32_t decode(std::string_view text, std::size_t& byte);

// Appends the UTF-8 encoding of `c` to `out`.
void append_utf8(std::string& out, char32_t c);

// Number of characters (Unicode scalar values) in a UTF-8 text.
std::size_t count_chars(std::string_view text);

// Unicode Alphabetic or Numeric (general categories Nd, Nl, No), or "_".
bool is_word_char(char32_t c);

// Unicode White_Space property.
bool is_white_space(char32_t c);

// The full lowercase mapping of one character, without context
// (U+0130 gives two characters; the Kelvin sign gives "k").
std::u32string lowercase(char32_t c);

// Whether a UTF-8 text is valid (no overlong forms, surrogates or values above U+10FFFF).
bool is_valid_utf8(std::string_view text);

}  // namespace oxel_core::unicode
