/*
 * Classifies and lowercases single code points, settling ASCII with plain range tests and asking
 * ICU about the rest.
 */
#include "oxel_core/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace oxel_core::unicode {

bool is_word_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) {
    return true;
  }
  // Numbers lack the alphabetic property in many cases, so their categories are tested too:
  // U+00B2, superscript two, passes as an other number.
  const auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::u32string lowercase(char32_t c) {
  if (c < 0x80) {
    return std::u32string(1, (c >= 'A' && c <= 'Z') ? c + 32 : c);
  }
  // A code point above U+FFFF takes two UTF-16 units.
  UChar src[2];
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
  UChar dst[8];
  UErrorCode status = U_ZERO_ERROR;
  // The root locale gives the language-independent full mapping.
  const int32_t len = u_strToLower(dst, 8, src, src_len, "", &status);
  if (U_FAILURE(status) || len > 8) {
    return std::u32string(1, c);
  }
  std::u32string out;
  // One character can lower to several code points: U+0130 gives i, then U+0307.
  for (int32_t i = 0; i < len;) {
    UChar32 cp;
    U16_NEXT_UNSAFE(dst, i, cp);
    out.push_back(static_cast<char32_t>(cp));
  }
  return out;
}

}  // namespace oxel_core::unicode
