// The small line edits bound to editor keys (insert, indent, dedent, new line with indentation)
// and the character-index helpers around them: line ends, line starts and the changed stretch.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textbuf/edit.h"
#include "textbuf/text.h"

namespace oxel_core::edits {

// A new text with the caret placed in it. Carets are character indices.
struct Edited {
  std::string text;
  std::size_t caret;
};

// What a command does to a text: its edits, in bytes of the text before them, sorted and not
// overlapping (textbuf::apply takes them as they are), and the caret after them.
struct EditList {
  std::vector<textbuf::ByteEdit> edits;
  std::size_t caret = 0;
  bool operator==(const EditList&) const = default;
};

// The one extent that covers an edit list: from its first edit's byte to its last edit's end in
// the text before, with the bytes between its edits counted as removed and inserted again, so
// a cache that follows one extent follows the whole list. Empty at 0 for an empty list.
textbuf::Extent extent_of(std::span<const textbuf::ByteEdit> edits);

// - `s` spliced in at the caret; the new caret stands just after it.
// - A caret past the end counts as the end.
Edited insert(std::string_view text, std::size_t caret, std::string_view s);

// - `width` spaces inserted at the start of the caret's line (never tabs); the caret moves with
//   its line. A width of 0 changes nothing.
Edited indent_line(std::string_view text, std::size_t caret, std::size_t width);

// - Up to `width` leading spaces removed from the caret's line; a tab stops the removal.
// - A caret inside the removed spaces lands on the line start.
Edited dedent_line(std::string_view text, std::size_t caret, std::size_t width);

// - A line feed and a copy of the caret line's whole leading run of spaces and tabs inserted at
//   the caret; the new caret stands after the copied indentation.
// - A carriage return goes before the line feed when the caret's line ends in a carriage return
//   and line feed (on the last line: when the line before it does), so such a file keeps them.
Edited newline_indent(std::string_view text, std::size_t caret);

// indent_line, dedent_line and newline_indent over a rope as edit lists: each reads only the
// caret's line (newline_indent also the line break before it).
EditList indent_line(const textbuf::Text& text, std::size_t caret, std::size_t width);
EditList dedent_line(const textbuf::Text& text, std::size_t caret, std::size_t width);
EditList newline_indent(const textbuf::Text& text, std::size_t caret);
// insert, line_end_char and line_start_char over a rope; nothing but the caret's line is read.
EditList insert(const textbuf::Text& text, std::size_t caret, std::string_view s);
std::size_t line_end_char(const textbuf::Text& text, std::size_t caret);
std::size_t line_start_char(const textbuf::Text& text, std::size_t caret);

// Character index of the end of the caret's line (of the next line feed at or after the caret),
// or the character count of the text.
std::size_t line_end_char(std::string_view text, std::size_t caret);

// Character index just after the last line feed among the first `caret` characters, or 0.
// A caret directly after a line feed thus belongs to the following line.
std::size_t line_start_char(std::string_view text, std::size_t caret);

// The bytes where two texts differ: [begin, old_end) of `old_text` became [begin, new_end) of
// `new_text`. Outside them the texts share a prefix and a suffix that end and start on
// character boundaries, the suffix never overlapping the prefix.
textbuf::Difference changed_bytes(std::string_view old_text, std::string_view new_text);

// - The characters of `new_text` that differ from `old_text`: the range between their common
//   prefix and their common suffix, the suffix never overlapping the prefix.
// - Empty when the change was a pure deletion.
textbuf::CharRange changed_range(std::string_view old_text, std::string_view new_text);

}  // namespace oxel_core::edits
