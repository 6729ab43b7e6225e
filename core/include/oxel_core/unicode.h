// The Unicode character properties the text core takes from ICU: word characters and full
// lowercase mappings, each with an ASCII fast path.
#pragma once

#include <string>
#include <string_view>

namespace oxel_core::unicode {

// Unicode Alphabetic or Numeric (general categories Nd, Nl, No), or "_".
bool is_word_char(char32_t c);

// The full lowercase mapping of one character, without context
// (U+0130 gives two characters; the Kelvin sign gives "k").
std::u32string lowercase(char32_t c);

}  // namespace oxel_core::unicode
