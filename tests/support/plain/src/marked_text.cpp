/*
 * Copies the marked string byte by byte, leaving the marker bytes out and noting for each the
 * number of characters copied so far.
 */
#include "test_support/marked_text.h"

#include "base/utf8.h"

namespace test_support {

namespace {

bool is_marker(char byte, char marker) { return marker != '\0' && byte == marker; }

}  // namespace

MarkedText parse_marked(std::string_view marked, const Markers& markers) {
  MarkedText out;
  std::size_t chars = 0;
  for (const char byte : marked) {
    if (is_marker(byte, markers.caret)) {
      out.caret = chars;
      out.has_caret = true;
    } else if (is_marker(byte, markers.anchor)) {
      out.anchor = chars;
      out.has_anchor = true;
    } else if (is_marker(byte, markers.extra)) {
      out.extra.push_back(chars);
    } else {
      // Only a lead byte counts: in "é|b" the two bytes of é add 1, so the caret is at 1.
      chars += base::utf8::is_continuation(byte) ? 0 : 1;
      out.text += byte;
    }
  }
  if (!out.has_anchor) {
    out.anchor = out.caret;
  }
  return out;
}

}  // namespace test_support
