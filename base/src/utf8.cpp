#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace base::utf8 {
namespace {

constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

// Texts are mostly ASCII: skipping eight bytes at a time keeps checking a large file cheap.
std::size_t ascii_prefix(std::string_view s) {
  std::size_t i = 0;
  for (std::uint64_t word = 0; i + 8 <= s.size(); i += 8) {
    std::memcpy(&word, s.data() + i, 8);
    // The mask tells only that one of the eight bytes is not ASCII, whatever the byte order; the
    // byte loop below finds which.
    if ((word & high_bits) != 0) {
      break;
    }
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) {
    ++i;
  }
  return i;
}

}  // namespace

Sequence sequence_at(std::string_view text, std::size_t byte) {
  const auto lead = static_cast<unsigned char>(text[byte]);
  if (lead < 0x80) {
    return {1, true};
  }
  std::size_t length = 0;
  // These bounds hold for the second byte alone, where overlong forms, surrogates and values that
  // are too large show; the loop widens them again for later bytes.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : low;    // overlong forms
    high = lead == 0xED ? 0x9F : high;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : low;    // overlong forms
    high = lead == 0xF4 ? 0x8F : high;  // beyond U+10FFFF
  } else {
    // Leads 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong forms,
    // and 0xF5 upwards would pass U+10FFFF.
    return {1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    // Past the end the byte reads as 0, which is below `low`, so a cut-off sequence is invalid: E2
    // 82 at the end gives {2, false}.
    const auto next = byte + i < text.size() ? static_cast<unsigned char>(text[byte + i]) : 0;
    if (next < low || next > high) {
      return {i, false};
    }
    low = 0x80;
    high = 0xBF;
  }
  return {length, true};
}

char32_t decode_multibyte(std::string_view text, std::size_t& byte) {
  const Sequence sequence = sequence_at(text, byte);
  if (!sequence.valid) {
    byte += sequence.length;
    return replacement_char;
  }
  const auto lead = static_cast<unsigned char>(text[byte]);
  // The mask keeps the lead's payload bits, and each later byte adds six: E2 82 AC goes 0x2, 0x82,
  // 0x20AC.
  char32_t c = lead & (sequence.length == 2 ? 0x1FU : sequence.length == 3 ? 0x0FU : 0x07U);
  for (std::size_t i = 1; i < sequence.length; ++i) {
    c = (c << 6U) | (static_cast<unsigned char>(text[byte + i]) & 0x3FU);
  }
  byte += sequence.length;
  return c;
}

void append(std::string& out, char32_t c) {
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

std::size_t valid_prefix(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    i += ascii_prefix(bytes.substr(i));
    if (i == bytes.size()) {
      break;
    }
    const Sequence sequence = sequence_at(bytes, i);
    if (!sequence.valid) {
      break;
    }
    i += sequence.length;
  }
  return i;
}

bool is_valid(std::string_view bytes) { return valid_prefix(bytes) == bytes.size(); }

std::string lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t valid = valid_prefix(bytes);
    text.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (!bytes.empty()) {
      text.append(replacement);
      // The span is at least one byte, so the loop ends; one bad byte becomes three, so the result
      // can outgrow the reserved size.
      bytes.remove_prefix(sequence_at(bytes, 0).length);
    }
  }
  return text;
}

std::size_t count_chars(std::string_view text) {
  // Continuation bytes (top bit set, the next one clear) are tallied eight at a time, one counter
  // per byte of a word; the counters cannot overflow within 255 words.
  constexpr std::uint64_t low_bytes = 0x00FF00FF00FF00FFULL;
  std::size_t continuation = 0;
  std::size_t i = 0;
  while (i + 8 <= text.size()) {
    std::uint64_t tally = 0;
    for (int k = 0; k < 255 && i + 8 <= text.size(); ++k, i += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      // The shift puts each byte's bit 6 under its bit 7; the bit carried in from the neighbouring
      // byte lands on bit 0, which the mask drops.
      tally += (word & ~(word << 1) & high_bits) >> 7;
    }
    // Adding neighbours gives four 16-bit sums of at most 510; the multiplication gathers them in
    // the top 16 bits, where the largest total, 2040, fits.
    const std::uint64_t pairs = (tally & low_bytes) + ((tally >> 8) & low_bytes);
    continuation += (pairs * 0x0001000100010001ULL) >> 48;
  }
  for (; i < text.size(); ++i) {
    continuation += is_continuation(text[i]) ? 1 : 0;
  }
  return text.size() - continuation;
}

std::size_t advance(std::string_view text, std::size_t byte, std::size_t count) {
  if (count == 0 || byte >= text.size()) {
    return byte;
  }
  // The answer is the count-th character start after `byte`. Words of eight bytes holding fewer
  // starts than are still wanted are stepped over whole, their starts counted at once.
  std::size_t at = byte + 1;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    // Eight ASCII bytes, the common case, are eight starts; otherwise one bit per continuation
    // byte, at the bottom of its byte, and the product sums them.
    std::size_t starts = 8;
    if ((word & high_bits) != 0) {
      const std::uint64_t continuation = (word & ~(word << 1) & high_bits) >> 7;
      starts -= static_cast<std::size_t>((continuation * 0x0101010101010101ULL) >> 56);
    }
    if (starts >= count) {
      break;
    }
    count -= starts;
  }
  for (; at < text.size(); ++at) {
    if (!is_continuation(text[at]) && --count == 0) {
      return at;
    }
  }
  return text.size();
}

std::size_t back(std::string_view text, std::size_t byte) {
  while (byte > 0) {
    --byte;
    if (!is_continuation(text[byte])) {
      break;
    }
  }
  return byte;
}

}  // namespace base::utf8
