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

// The edit lists of the line commands over one string: the line (or window) they are given.

EditList indent_edits(std::string_view text, std::size_t caret, std::size_t width) {
  const std::size_t byte = byte_of_char(text, caret);
  if (width == 0) {
    return {{}, clamp_caret(text, caret, byte)};
  }
  return {{{line_start(text, byte), 0, std::string(width, ' ')}},
          clamp_caret(text, caret, byte) + width};
}

EditList dedent_edits(std::string_view text, std::size_t caret, std::size_t width) {
  const std::size_t byte = byte_of_char(text, caret);
  const std::size_t start = line_start(text, byte);
  std::size_t k = 0;
  while (k < width && start + k < text.size() && text[start + k] == ' ') {
    ++k;
  }
  if (k == 0) {
    return {{}, caret};
  }
  // The removed spaces are one byte each, so byte and character counts agree on them.
  const std::size_t start_char = count_chars(text.substr(0, start));
  const std::size_t clamped = clamp_caret(text, caret, byte);
  return {{{start, k, {}}}, clamped < start_char + k ? start_char : clamped - k};
}

EditList newline_edits(std::string_view text, std::size_t caret) {
  const std::size_t byte = byte_of_char(text, caret);
  const std::size_t start = line_start(text, byte);
  std::size_t end = start;
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) {
    ++end;
  }
  std::string inserted(line_break_at(text, byte));
  inserted.append(text.substr(start, end - start));
  const std::size_t after = clamp_caret(text, caret, byte) + inserted.size();
  return {{{byte, 0, std::move(inserted)}}, after};
}

// An edit list made over the window `bytes` of a rope, moved to the rope's bytes and
// characters; the caret is clamped to the rope first.
template <typename Make>
EditList in_window(const textbuf::Text& text, std::size_t caret, textbuf::Range bytes, Make make) {
  const std::size_t base = text.char_of_byte(bytes.begin);
  const std::size_t local = std::min(caret, text.chars()) - base;
  EditList out = make(std::string_view(text.to_string(bytes)), local);
  for (textbuf::ByteEdit& edit : out.edits) {
    edit.byte += bytes.begin;
  }
  out.caret += base;
  return out;
}

// The caret's line as a window from its start: to its line feed, or to the text's end.
textbuf::Range line_window(const textbuf::Text& text, std::size_t caret, bool with_feed) {
  const std::size_t line = text.line_of_byte(text.byte_of_char(caret));
  const std::size_t end = text.line_end(line);
  return {text.line_start(line), end + (with_feed && end < text.size() ? 1 : 0)};
}

// Applies an edit list made over the whole of `text`.
Edited applied(std::string_view text, EditList list) {
  std::string out(text);
  textbuf::apply(out, list.edits);
  return {std::move(out), list.caret};
}

}  // namespace

textbuf::Extent extent_of(std::span<const textbuf::ByteEdit> edits) {
  if (edits.empty()) {
    return {};
  }
  const std::size_t begin = edits.front().byte;
  const std::size_t removed = edits.back().byte + edits.back().removed - begin;
  std::size_t inserted = removed;
  for (const textbuf::ByteEdit& edit : edits) {
    inserted = inserted - edit.removed + edit.inserted.size();
  }
  return {begin, removed, inserted};
}

Edited insert(std::string_view text, std::size_t caret, std::string_view s) {
  const std::size_t byte = byte_of_char(text, caret);
  return {splice(text, byte, 0, s), clamp_caret(text, caret, byte) + count_chars(s)};
}

EditList indent_line(const textbuf::Text& text, std::size_t caret, std::size_t width) {
  textbuf::Range window = line_window(text, caret, false);
  window.end = text.byte_of_char(std::min(caret, text.chars()));
  return in_window(text, caret, window, [width](std::string_view line, std::size_t local) {
    return indent_edits(line, local, width);
  });
}

EditList dedent_line(const textbuf::Text& text, std::size_t caret, std::size_t width) {
  return in_window(text, caret, line_window(text, caret, false),
                   [width](std::string_view line, std::size_t local) {
                     return dedent_edits(line, local, width);
                   });
}

// The window reaches back over the line break before the line: on the last line it decides
// which kind is inserted. It starts on a character: a line feed, or a carriage return.
EditList newline_indent(const textbuf::Text& text, std::size_t caret) {
  textbuf::Range window = line_window(text, caret, true);
  if (window.begin >= 2 && text.at(window.begin - 2) == '\r') {
    window.begin -= 2;
  } else if (window.begin >= 1) {
    window.begin -= 1;
  }
  return in_window(text, caret, window, newline_edits);
}

EditList insert(const textbuf::Text& text, std::size_t caret, std::string_view s) {
  caret = std::min(caret, text.chars());
  return {{{text.byte_of_char(caret), 0, std::string(s)}}, caret + count_chars(s)};
}

std::size_t line_end_char(const textbuf::Text& text, std::size_t caret) {
  const std::size_t line = text.line_of_byte(text.byte_of_char(std::min(caret, text.chars())));
  return text.char_of_byte(text.line_end(line));
}

std::size_t line_start_char(const textbuf::Text& text, std::size_t caret) {
  const std::size_t line = text.line_of_byte(text.byte_of_char(std::min(caret, text.chars())));
  return text.char_of_byte(text.line_start(line));
}

Edited indent_line(std::string_view text, std::size_t caret, std::size_t width) {
  return applied(text, indent_edits(text, caret, width));
}

Edited dedent_line(std::string_view text, std::size_t caret, std::size_t width) {
  return applied(text, dedent_edits(text, caret, width));
}

Edited newline_indent(std::string_view text, std::size_t caret) {
  return applied(text, newline_edits(text, caret));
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
