#include "test_support/marked_text.h"

namespace test_support {

namespace {

bool starts_char(char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) != 0x80U; }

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
      chars += starts_char(byte) ? 1 : 0;
      out.text += byte;
    }
  }
  if (!out.has_anchor) {
    out.anchor = out.caret;
  }
  return out;
}

}  // namespace test_support
