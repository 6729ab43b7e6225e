#include "oxel_core/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <cstring>

namespace oxel_core::unicode {

char32_t decode(std::string_view text, std::size_t& byte) {
  const auto lead = static_cast<unsigned char>(text[byte]);
  const std::size_t len = sequence_length(lead);
  if (len == 1) {
    ++byte;
    return lead;
  }
  char32_t c = lead & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  std::size_t i = byte + 1;
  for (; i < byte + len && i < text.size(); ++i) {
    c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  byte = i;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t count_chars(std::string_view text) {
  // Every byte that is not a continuation byte starts a character. Continuation bytes (top bit
  // set, the next one clear) are tallied eight at a time, one counter per byte of a word; the
  // counters cannot overflow within 255 words.
  constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
  constexpr std::uint64_t low_bytes = 0x00FF00FF00FF00FFULL;
  std::size_t continuation = 0;
  std::size_t i = 0;
  while (i + 8 <= text.size()) {
    std::uint64_t tally = 0;
    for (int k = 0; k < 255 && i + 8 <= text.size(); ++k, i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      tally += (word & ~(word << 1) & high_bits) >> 7;
    }
    const std::uint64_t pairs = (tally & low_bytes) + ((tally >> 8) & low_bytes);
    continuation += (pairs * 0x0001000100010001ULL) >> 48;
  }
  for (; i < text.size(); ++i) {
    continuation += (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  }
  return text.size() - continuation;
}

bool is_word_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) {
    return true;
  }
  const auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_white_space(char32_t c) {
  if (c < 0x80) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
  }
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::u32string lowercase(char32_t c) {
  if (c < 0x80) {
    return std::u32string(1, (c >= 'A' && c <= 'Z') ? c + 32 : c);
  }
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
  for (int32_t i = 0; i < len;) {
    UChar32 cp;
    U16_NEXT_UNSAFE(dst, i, cp);
    out.push_back(static_cast<char32_t>(cp));
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t min;
    char32_t c;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2, min = 0x80, c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3, min = 0x800, c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4, min = 0x10000, c = b0 & 0x07;
    } else {
      return false;
    }
    if (i + len > n) {
      return false;
    }
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) {
        return false;
      }
      c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace oxel_core::unicode
