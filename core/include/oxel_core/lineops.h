// Lines of a text: conversions between carets and (line, column), and the moves of a line,
// a paragraph or a markdown section past its neighbour.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "oxel_core/edits.h"
#include "textbuf/text.h"

namespace oxel_core::lineops {

// 0-based; the column counts characters from the start of the line.
struct LineColumn {
  std::size_t line;
  std::size_t column;
};

// - (line, column) of the caret; a caret directly after a line feed is on the next line.
// - A caret past the end counts as the end.
LineColumn line_column(std::string_view text, std::size_t caret);

// - Character index of the start of `line` plus `column`, over the text's lines (without their
//   line feeds). Neither the line nor the column is clamped.
std::size_t cursor_at(const std::vector<std::string_view>& lines, std::size_t line,
                      std::size_t column);

// - Character index of (line, column), the line clamped to the last line and the column to the
//   line's length; a carriage return before the line feed does not count, so the caret never
//   lands between the two.
std::size_t cursor_in(std::string_view text, std::size_t line, std::size_t column);

// - The text's lines without their line feeds; a final line feed leaves an empty last line, so
//   there is always at least one line.
std::vector<std::string_view> split_lines(std::string_view text);

enum class SegmentKind { Line = 0, Paragraph = 1, Section = 2 };

// Half-open range of line indices.
struct LineRange {
  std::size_t start;
  std::size_t end;
};

// - The number of "#" a heading line starts with; a heading has at least one, followed at once by
//   a space. Nothing for any other line.
std::optional<std::size_t> heading_level(std::string_view line);

// - The segment of the kind that contains line `i`: the line itself, its run of non-blank lines,
//   or the section of the nearest heading at or above it (subsections included).
// - Nothing for a line past the end, a blank line as a paragraph, or a line above every heading.
std::optional<LineRange> segment_range(const std::vector<std::string_view>& lines, std::size_t i,
                                       SegmentKind kind);

// - The neighbouring segment of the same kind below (`down`) or above the given one; blank lines
//   between paragraphs are skipped. A section's neighbour is a sibling of the same level.
// - Nothing at the text's ends or where no sibling section exists.
std::optional<LineRange> neighbour_range(const std::vector<std::string_view>& lines,
                                         LineRange segment, SegmentKind kind, bool down);

// The reordered lines and where the first range starts in them.
struct Swapped {
  std::vector<std::string_view> lines;
  std::size_t first_start;
};

// - The two ranges trade places; the lines between them stay between them.
// - Nothing for a range that ends before it starts, overlaps the other or leaves the lines.
std::optional<Swapped> swap_ranges(const std::vector<std::string_view>& lines, LineRange first,
                                   LineRange second);

struct Moved {
  std::string text;
  std::size_t caret;
};

// - The segment of the kind at the caret traded with its neighbour; the caret keeps its line and
//   column (clamped to the line) within the moved text. Nothing when no move is possible.
std::optional<Moved> move_segment(std::string_view text, std::size_t caret, SegmentKind kind,
                                  bool down);

// A new text with the moved selection: `start` is where the selection's earlier end went,
// `end` where its later end went.
struct MovedSelection {
  std::string text;
  std::size_t start;
  std::size_t end;
};

// - The segments touched by the selection between `a` and `b` (either order) moved together past
//   their neighbour. A selection ending at column 0 of a later line leaves that line in place.
// - Nothing when no move is possible.
std::optional<MovedSelection> move_segments(std::string_view text, std::size_t a, std::size_t b,
                                            SegmentKind kind, bool down);

// move_segment and move_segments over a rope as edits, in bytes of the text before them, with
// the caret or the selection's moved ends after them. They read a window of lines around the
// caret, widened until the segment and its neighbour lie inside it.
std::optional<edits::EditList> move_segment(const textbuf::Text& text, std::size_t caret,
                                            SegmentKind kind, bool down);
struct MovedEdits {
  std::vector<textbuf::ByteEdit> edits;
  std::size_t start = 0;
  std::size_t end = 0;
};
std::optional<MovedEdits> move_segments(const textbuf::Text& text, std::size_t a, std::size_t b,
                                        SegmentKind kind, bool down);

}  // namespace oxel_core::lineops
