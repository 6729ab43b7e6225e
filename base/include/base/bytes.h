// Byte helpers shared by the layers: the length of two texts' equal beginning and equal end,
// and the line around a byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace base::bytes {

// Number of equal leading bytes of `a` and `b`.
std::size_t common_prefix(std::string_view a, std::string_view b);

// Number of equal trailing bytes of `a` and `b`, at most `limit` (at most the shorter size).
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit);
inline std::size_t common_suffix(std::string_view a, std::string_view b) {
  return common_suffix(a, b, std::min(a.size(), b.size()));
}

// The byte just after the last line feed before `byte`, or 0.
std::size_t line_start(std::string_view text, std::size_t byte);

// The first line feed at or after `byte`, or the text's size.
std::size_t line_end(std::string_view text, std::size_t byte);

}  // namespace base::bytes
