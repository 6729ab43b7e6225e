// Byte helpers shared by the layers that compare two versions of a text: the length of their
// equal beginning and of their equal end.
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

}  // namespace base::bytes
