#include "oxel_core/edits.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "base/bytes.h"
#include "base/utf8.h"

namespace oxel_core::edits {
namespace {

using base::bytes::line_start;
using base::utf8::byte_of_char;
using base::utf8::count_chars;

using base::utf8::is_continuation;

// Whether byte `byte` of `text` lies inside a character rather than at its start.
bool inside_character(std::string_view text, std::size_t byte) {
  return byte < text.size() && is_continuation(text[byte]);
}

// The caret clamped to the text, given `byte`, its offset from `byte_of_char`. Only a caret
// that reached the end needs the text counted.
std::size_t clamp_caret(std::string_view text, std::size_t caret, std::size_t byte) {
  return byte < text.size() ? caret : std::min(caret, count_chars(text));
}

// The line break that ends the line holding `byte`, or on the last line the one before it:
// a carriage return and line feed where the text has them, else a line feed.
std::string_view line_break_at(std::string_view text, std::size_t byte) {
  const std::size_t feed = text.find('\n', byte);
  if (feed != std::string_view::npos) {
    // A carriage return before the caret is not the line's: the caret split that line break.
    return feed > byte && text[feed - 1] == '\r' ? "\r\n" : "\n";
  }
  const std::size_t start = line_start(text, byte);
  return start > 1 && text[start - 2] == '\r' ? "\r\n" : "\n";
}

std::string splice(std::string_view text, std::size_t byte, std::size_t removed,
                   std::string_view inserted) {
  std::string out;
  out.reserve(text.size() - removed + inserted.size());
  out.append(text.substr(0, byte));
  out.append(inserted);
  out.append(text.substr(byte + removed));
  return out;
}

}  // namespace

Edited insert(std::string_view text, std::size_t caret, std::string_view s) {
  const std::size_t byte = byte_of_char(text, caret);
  return {splice(text, byte, 0, s), clamp_caret(text, caret, byte) + count_chars(s)};
}

Edited indent_line(std::string_view text, std::size_t caret, std::size_t width) {
  const std::size_t byte = byte_of_char(text, caret);
  const std::string spaces(width, ' ');
  return {splice(text, line_start(text, byte), 0, spaces), clamp_caret(text, caret, byte) + width};
}

Edited dedent_line(std::string_view text, std::size_t caret, std::size_t width) {
  const std::size_t byte = byte_of_char(text, caret);
  const std::size_t start = line_start(text, byte);
  std::size_t k = 0;
  while (k < width && start + k < text.size() && text[start + k] == ' ') {
    ++k;
  }
  if (k == 0) {
    return {std::string(text), caret};
  }
  // The removed spaces are one byte each, so byte and character counts agree on them.
  const std::size_t start_char = count_chars(text.substr(0, start));
  const std::size_t clamped = clamp_caret(text, caret, byte);
  return {splice(text, start, k, {}), clamped < start_char + k ? start_char : clamped - k};
}

Edited newline_indent(std::string_view text, std::size_t caret) {
  const std::size_t byte = byte_of_char(text, caret);
  const std::size_t start = line_start(text, byte);
  std::size_t end = start;
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) {
    ++end;
  }
  std::string inserted(line_break_at(text, byte));
  inserted.append(text.substr(start, end - start));
  return {splice(text, byte, 0, inserted), clamp_caret(text, caret, byte) + inserted.size()};
}

std::size_t line_end_char(std::string_view text, std::size_t caret) {
  const std::size_t byte = byte_of_char(text, caret);
  const std::size_t feed = byte < text.size() ? text.find('\n', byte) : std::string_view::npos;
  if (feed == std::string_view::npos) {
    return count_chars(text);
  }
  return caret + count_chars(text.substr(byte, feed - byte));
}

std::size_t line_start_char(std::string_view text, std::size_t caret) {
  const std::size_t byte = byte_of_char(text, caret);
  return count_chars(text.substr(0, line_start(text, byte)));
}

textbuf::Difference changed_bytes(std::string_view old_text, std::string_view new_text) {
  // Bytes are compared first and the ends then moved back to character starts. Equal bytes before
  // the prefix end mean both texts have their character starts at the same places there.
  std::size_t prefix = base::bytes::common_prefix(old_text, new_text);
  while (prefix > 0 && (inside_character(old_text, prefix) || inside_character(new_text, prefix))) {
    --prefix;
  }
  // Limiting the suffix to the bytes after the prefix in the shorter text keeps it from
  // overlapping the prefix in either text, which in characters is the same limit.
  const std::size_t limit = std::min(old_text.size(), new_text.size()) - prefix;
  std::size_t suffix = base::bytes::common_suffix(old_text, new_text, limit);
  while (suffix > 0 && is_continuation(new_text[new_text.size() - suffix])) {
    --suffix;
  }
  return {prefix, old_text.size() - suffix, new_text.size() - suffix};
}

textbuf::CharRange changed_range(std::string_view old_text, std::string_view new_text) {
  const textbuf::Difference bytes = changed_bytes(old_text, new_text);
  const std::size_t start = count_chars(new_text.substr(0, bytes.begin));
  return {start, start + count_chars(new_text.substr(bytes.begin, bytes.new_end - bytes.begin))};
}

}  // namespace oxel_core::edits
