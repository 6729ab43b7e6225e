// Unicode white space (the White_Space property, a small fixed set) and trimming it off texts.
#pragma once

#include <string_view>

namespace base::white_space {

// Whether `c` has the Unicode White_Space property.
constexpr bool contains(char32_t c) {
  if (c < 0x80) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
  }
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// `text` without white space at either end, or at its end only. Invalid UTF-8 is no white space.
std::string_view trim(std::string_view text);
std::string_view trim_end(std::string_view text);

}  // namespace base::white_space
