/*
 * Trims by decoding from the front and noting where characters other than white space lie; the
 * results are views, so the caller's text must outlive them.
 */
#include "base/white_space.h"

#include <algorithm>
#include <cstddef>

#include "base/utf8.h"

namespace base::white_space {

std::string_view trim(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t byte = 0; byte < text.size();) {
    const std::size_t start = byte;
    if (!contains(utf8::decode(text, byte))) {
      begin = std::min(begin, start);
      end = byte;
    }
  }
  // When nothing is kept, `begin` is still text.size() and `end` 0.
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

std::string_view trim_end(std::string_view text) {
  std::size_t keep = 0;
  for (std::size_t byte = 0; byte < text.size();) {
    if (!contains(utf8::decode(text, byte))) {
      keep = byte;
    }
  }
  return text.substr(0, keep);
}

}  // namespace base::white_space
