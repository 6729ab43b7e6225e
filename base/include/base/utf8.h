// UTF-8 for every layer: how long and how valid a sequence is, decoding and encoding one character,
// the valid beginning of some bytes, a readable version of bytes that are not text, and stepping.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base::utf8 {

inline constexpr char32_t replacement_char = 0xFFFD;
inline constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length in bytes of the sequence that a valid `lead` starts
// (1 below 0x80, 2 below 0xE0, 3 below 0xF0, else 4).
constexpr std::size_t sequence_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

constexpr bool is_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U;
}

// The sequence at byte `byte` (< text.size()). A valid one (no overlong form, no surrogate,
// nothing above U+10FFFF) spans its whole length; an invalid one spans its longest valid
// beginning, at least one byte, so a stray continuation byte is one invalid sequence of its own.
struct Sequence {
  std::size_t length = 1;
  bool valid = true;
};
Sequence sequence_at(std::string_view text, std::size_t byte);

// Decodes the character at `byte` (< text.size()) and moves `byte` past it; an invalid
// sequence gives U+FFFD and is stepped over as sequence_at spans it.
char32_t decode_multibyte(std::string_view text, std::size_t& byte);
inline char32_t decode(std::string_view text, std::size_t& byte) {
  const auto lead = static_cast<unsigned char>(text[byte]);
  if (lead < 0x80) {
    ++byte;
    return lead;
  }
  return decode_multibyte(text, byte);
}

// Appends the encoding of `c`, a Unicode scalar value, to `out`.
void append(std::string& out, char32_t c);

// The length of the longest beginning of `bytes` that is valid; equal to bytes.size() exactly
// when all of it is valid.
std::size_t valid_prefix(std::string_view bytes);
bool is_valid(std::string_view bytes);

// `bytes` as text: each invalid sequence, as sequence_at spans it, becomes one U+FFFD; valid
// text comes back unchanged.
std::string lossy(std::string_view bytes);

// Characters start at the bytes that are not continuation bytes; on valid text these count,
// step and convert exactly by Unicode scalar values.
std::size_t count_chars(std::string_view text);
// The byte `count` characters after `byte`, or the end.
std::size_t advance(std::string_view text, std::size_t byte, std::size_t count);
// The start of the character before `byte` (0 at the start).
std::size_t back(std::string_view text, std::size_t byte);
// The byte where character `index` starts, or the end; and the index of the character at `byte`.
inline std::size_t byte_of_char(std::string_view text, std::size_t index) {
  return advance(text, 0, index);
}
inline std::size_t char_of_byte(std::string_view text, std::size_t byte) {
  return count_chars(text.substr(0, byte));
}

}  // namespace base::utf8
