// Texts written with their carets in place, such as "ab|c", split into the plain text and the
// caret positions in characters, so tests state a text and its carets in one string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The marker characters; '\0' turns a marker off, so that character stays text. Markers are
// ASCII, so they never stand inside a UTF-8 sequence.
struct Markers {
  char caret = '|';
  // Where the selection starts; the caret's position when the text has none.
  char anchor = '^';
  // Further carets, any number of them, in the order written.
  char extra = '\0';
};

struct MarkedText {
  std::string text;
  std::size_t caret = 0;
  std::size_t anchor = 0;
  std::vector<std::size_t> extra;
  bool has_caret = false;
  bool has_anchor = false;
};

// Takes the markers out of `marked`; every position counts the characters before it in the
// resulting text. A marker written twice keeps its last position.
MarkedText parse_marked(std::string_view marked, const Markers& markers = {});

}  // namespace test_support
