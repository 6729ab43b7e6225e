#include "oxel_core/lineops.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/utf8.h"
#include "base/white_space.h"
#include "oxel_core/edits.h"
#include "textbuf/text.h"

namespace oxel_core::lineops {
namespace {

using base::utf8::count_chars;

// Byte offset of the first line feed at or after `from`, or npos.
std::size_t find_feed(std::string_view text, std::size_t from) {
  if (from >= text.size()) {
    return std::string_view::npos;
  }
  const void* found = std::memchr(text.data() + from, '\n', text.size() - from);
  return found == nullptr ? std::string_view::npos : static_cast<const char*>(found) - text.data();
}

bool is_blank(std::string_view line) {
  std::size_t byte = 0;
  while (byte < line.size()) {
    if (!base::white_space::contains(base::utf8::decode(line, byte))) {
      return false;
    }
  }
  return true;
}

std::string join(const std::vector<std::string_view>& lines) {
  std::size_t size = lines.size() - 1;
  for (const std::string_view line : lines) {
    size += line.size();
  }
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      out.push_back('\n');
    }
    out.append(lines[i]);
  }
  return out;
}

// Character index of (line, column) in the text the lines make, both clamped as in `cursor_in`.
std::size_t position_in(const std::vector<std::string_view>& lines, std::size_t line,
                        std::size_t column) {
  line = std::min(line, lines.size() - 1);
  return cursor_at(lines, line, 0) + std::min(column, count_chars(lines[line]));
}

// End of the section whose heading at `heading` has level `level`: the next heading of the same
// or a lower level, or the end of the lines.
std::size_t section_end(const std::vector<std::string_view>& lines, std::size_t heading,
                        std::size_t level) {
  std::size_t end = heading + 1;
  while (end < lines.size()) {
    const auto next = heading_level(lines[end]);
    if (next && *next <= level) {
      break;
    }
    ++end;
  }
  return end;
}

std::optional<LineRange> paragraph_range(const std::vector<std::string_view>& lines,
                                         std::size_t i) {
  if (is_blank(lines[i])) {
    return std::nullopt;
  }
  std::size_t first = i;
  while (first > 0 && !is_blank(lines[first - 1])) {
    --first;
  }
  std::size_t end = i + 1;
  while (end < lines.size() && !is_blank(lines[end])) {
    ++end;
  }
  return LineRange{first, end};
}

std::optional<LineRange> section_range(const std::vector<std::string_view>& lines, std::size_t i) {
  for (std::size_t h = i + 1; h-- > 0;) {
    if (const auto level = heading_level(lines[h])) {
      return LineRange{h, section_end(lines, h, *level)};
    }
  }
  return std::nullopt;
}

std::optional<LineRange> paragraph_neighbour(const std::vector<std::string_view>& lines,
                                             LineRange segment, bool down) {
  if (down) {
    std::size_t first = segment.end;
    while (first < lines.size() && is_blank(lines[first])) {
      ++first;
    }
    if (first == lines.size()) {
      return std::nullopt;
    }
    std::size_t end = first + 1;
    while (end < lines.size() && !is_blank(lines[end])) {
      ++end;
    }
    return LineRange{first, end};
  }
  std::size_t end = segment.start;
  while (end > 0 && is_blank(lines[end - 1])) {
    --end;
  }
  if (end == 0) {
    return std::nullopt;
  }
  std::size_t first = end - 1;
  while (first > 0 && !is_blank(lines[first - 1])) {
    --first;
  }
  return LineRange{first, end};
}

// Sections trade places only with a sibling of the same level. Upwards, the sibling is found at
// the nearest heading of the same or a lower level, so that a sibling ending with subsections is
// taken whole, as the downward move takes one; a lower level is the parent, and nothing moves.
std::optional<LineRange> section_neighbour(const std::vector<std::string_view>& lines,
                                           LineRange segment, bool down) {
  const auto level = heading_level(lines[segment.start]);
  if (!level) {
    return std::nullopt;
  }
  if (down) {
    if (segment.end >= lines.size() || heading_level(lines[segment.end]) != level) {
      return std::nullopt;
    }
    return LineRange{segment.end, section_end(lines, segment.end, *level)};
  }
  for (std::size_t h = segment.start; h-- > 0;) {
    const auto above = heading_level(lines[h]);
    if (above && *above <= *level) {
      return above == level ? std::optional(LineRange{h, segment.start}) : std::nullopt;
    }
  }
  return std::nullopt;
}

// The block of segments a selection over lines [first, last] touches.
std::optional<LineRange> selection_block(const std::vector<std::string_view>& lines,
                                         std::size_t first, std::size_t last, SegmentKind kind) {
  if (kind == SegmentKind::Paragraph) {
    while (first <= last && is_blank(lines[first])) {
      ++first;
    }
    if (first > last) {
      return std::nullopt;
    }
    while (is_blank(lines[last])) {
      --last;
    }
  }
  const auto head = segment_range(lines, first, kind);
  const auto tail = segment_range(lines, last, kind);
  if (!head || !tail) {
    return std::nullopt;
  }
  return LineRange{std::min(head->start, tail->start), std::max(head->end, tail->end)};
}

}  // namespace

LineColumn line_column(std::string_view text, std::size_t caret) {
  const std::string_view head = text.substr(0, base::utf8::byte_of_char(text, caret));
  std::size_t line = 0;
  std::size_t line_start = 0;
  for (std::size_t feed = find_feed(head, 0); feed != std::string_view::npos;
       feed = find_feed(head, line_start)) {
    ++line;
    line_start = feed + 1;
  }
  return {line, count_chars(head.substr(line_start))};
}

std::size_t cursor_at(const std::vector<std::string_view>& lines, std::size_t line,
                      std::size_t column) {
  const std::size_t before = std::min(line, lines.size());
  std::size_t caret = column;
  for (std::size_t i = 0; i < before; ++i) {
    caret += count_chars(lines[i]) + 1;
  }
  return caret;
}

std::size_t cursor_in(std::string_view text, std::size_t line, std::size_t column) {
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < line; ++i) {
    const std::size_t feed = find_feed(text, line_start);
    if (feed == std::string_view::npos) {
      break;
    }
    line_start = feed + 1;
  }
  const std::size_t feed = find_feed(text, line_start);
  std::size_t line_end = feed == std::string_view::npos ? text.size() : feed;
  // A carriage return before the line feed belongs to the line break: the caret stops before it.
  if (feed != std::string_view::npos && line_end > line_start && text[line_end - 1] == '\r') {
    --line_end;
  }
  const std::size_t length = count_chars(text.substr(line_start, line_end - line_start));
  return count_chars(text.substr(0, line_start)) + std::min(column, length);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t line_start = 0;
  for (std::size_t feed = find_feed(text, 0); feed != std::string_view::npos;
       feed = find_feed(text, line_start)) {
    lines.push_back(text.substr(line_start, feed - line_start));
    line_start = feed + 1;
  }
  lines.push_back(text.substr(line_start));
  return lines;
}

std::optional<std::size_t> heading_level(std::string_view line) {
  const std::size_t level = std::min(line.find_first_not_of('#'), line.size());
  if (level == 0 || level == line.size() || line[level] != ' ') {
    return std::nullopt;
  }
  return level;
}

std::optional<LineRange> segment_range(const std::vector<std::string_view>& lines, std::size_t i,
                                       SegmentKind kind) {
  if (i >= lines.size()) {
    return std::nullopt;
  }
  switch (kind) {
    case SegmentKind::Line:
      return LineRange{i, i + 1};
    case SegmentKind::Paragraph:
      return paragraph_range(lines, i);
    case SegmentKind::Section:
      return section_range(lines, i);
  }
  return std::nullopt;
}

std::optional<LineRange> neighbour_range(const std::vector<std::string_view>& lines,
                                         LineRange segment, SegmentKind kind, bool down) {
  const std::size_t n = lines.size();
  if (segment.start >= n || segment.end > n || segment.start >= segment.end) {
    return std::nullopt;
  }
  if (!down && segment.start == 0) {
    return std::nullopt;
  }
  switch (kind) {
    case SegmentKind::Line:
      if (down) {
        return segment.end < n ? std::optional(LineRange{segment.end, segment.end + 1})
                               : std::nullopt;
      }
      return LineRange{segment.start - 1, segment.start};
    case SegmentKind::Paragraph:
      return paragraph_neighbour(lines, segment, down);
    case SegmentKind::Section:
      return section_neighbour(lines, segment, down);
  }
  return std::nullopt;
}

std::optional<Swapped> swap_ranges(const std::vector<std::string_view>& lines, LineRange first,
                                   LineRange second) {
  const bool first_earlier = first.end <= second.start;
  const LineRange early = first_earlier ? first : second;
  const LineRange late = first_earlier ? second : first;
  if (early.start > early.end || late.start > late.end || early.end > late.start ||
      late.end > lines.size()) {
    return std::nullopt;
  }
  Swapped swapped;
  swapped.lines.reserve(lines.size());
  const auto at = [&lines](std::size_t i) {
    return lines.begin() + static_cast<std::ptrdiff_t>(i);
  };
  swapped.lines.insert(swapped.lines.end(), at(0), at(early.start));
  swapped.lines.insert(swapped.lines.end(), at(late.start), at(late.end));
  swapped.lines.insert(swapped.lines.end(), at(early.end), at(late.start));
  swapped.lines.insert(swapped.lines.end(), at(early.start), at(early.end));
  swapped.lines.insert(swapped.lines.end(), at(late.end), lines.end());
  swapped.first_start = first_earlier
                            ? early.start + (late.end - late.start) + (late.start - early.end)
                            : early.start;
  return swapped;
}

namespace {

// `block` swapped with the segment next to it below (`down`) or above; nullopt when there is
// none to swap with.
std::optional<Swapped> swapped_with_neighbour(const std::vector<std::string_view>& lines,
                                              LineRange block, SegmentKind kind, bool down) {
  const auto neighbour = neighbour_range(lines, block, kind, down);
  if (!neighbour) {
    return std::nullopt;
  }
  return swap_ranges(lines, block, *neighbour);
}

}  // namespace

std::optional<Moved> move_segment(std::string_view text, std::size_t caret, SegmentKind kind,
                                  bool down) {
  const auto lines = split_lines(text);
  const auto [line, column] = line_column(text, caret);
  const auto segment = segment_range(lines, line, kind);
  if (!segment) {
    return std::nullopt;
  }
  auto swapped = swapped_with_neighbour(lines, *segment, kind, down);
  if (!swapped) {
    return std::nullopt;
  }
  const std::size_t new_line = line - segment->start + swapped->first_start;
  return Moved{join(swapped->lines), position_in(swapped->lines, new_line, column)};
}

std::optional<MovedSelection> move_segments(std::string_view text, std::size_t a, std::size_t b,
                                            SegmentKind kind, bool down) {
  const auto lines = split_lines(text);
  const LineColumn first = line_column(text, std::min(a, b));
  const LineColumn end = line_column(text, std::max(a, b));
  // A selection of whole lines, final line feed included, does not take the next line along.
  const bool ends_at_line_start = end.column == 0 && end.line > first.line;
  const std::size_t last_line = ends_at_line_start ? end.line - 1 : end.line;
  const auto block = selection_block(lines, first.line, last_line, kind);
  if (!block) {
    return std::nullopt;
  }
  auto swapped = swapped_with_neighbour(lines, *block, kind, down);
  if (!swapped) {
    return std::nullopt;
  }
  const std::size_t new_start = swapped->first_start;
  const std::size_t start_line = (first.line > block->start ? first.line - block->start : 0);
  // The block keeps its length, so the end line shifts by the same amount as the block's start.
  const std::size_t end_line = std::min(block->end, end.line) - block->start + new_start;
  std::string moved = join(swapped->lines);
  // An end on the line after a block that now closes the text stays after the block: clamped
  // into the last line it would fall inside the block, even before the selection's start.
  const std::size_t end_position = end_line < swapped->lines.size()
                                       ? position_in(swapped->lines, end_line, end.column)
                                       : count_chars(moved);
  // A start on a blank line that narrowing a paragraph skipped goes to the start of the moved
  // block: its column belongs to a line that stayed behind and, kept, could land after the end.
  const std::size_t start_column = first.line < block->start ? 0 : first.column;
  const std::size_t start_position =
      position_in(swapped->lines, start_line + new_start, start_column);
  return MovedSelection{std::move(moved), start_position, end_position};
}

}  // namespace oxel_core::lineops

// ---- Over a rope: the moves planned over a window of lines around the caret ----

namespace oxel_core::lineops {
namespace {

// Lines [first, end) of a rope as one string without the line feed after the last, where that
// string starts in the rope, and the lines' reach once planned: a move reads the lines of the
// segment and its neighbour, and a window is large enough when they meet none of its cut edges.
struct LineWindow {
  std::size_t first = 0;
  std::size_t end = 0;
  std::size_t byte = 0;
  std::size_t chars = 0;
  std::string text;
};

LineWindow read_lines(const textbuf::Text& text, std::size_t first, std::size_t end) {
  LineWindow window{first, end, text.line_start(first), 0, {}};
  window.chars = text.char_of_byte(window.byte);
  window.text = text.to_string({window.byte, text.line_end(end - 1)});
  return window;
}

// A move over a window's text, with the lines it read.
template <typename Result>
struct Planned {
  Result moved;
  LineRange reach;
};

// Plans a move over growing windows of lines around [low, high] until the lines it reads stay
// clear of the window's cut edges, or the window is the whole text; what the move found
// nothing for is tried again wider, since a heading or a neighbour may lie beyond the window.
template <typename Plan>
auto in_growing_window(const textbuf::Text& text, std::size_t low, std::size_t high, Plan plan)
    -> std::optional<std::pair<LineWindow, decltype(plan(LineWindow{})->moved)>> {
  const std::size_t lines = text.lines();
  for (std::size_t margin = 8;; margin *= 2) {
    LineWindow window =
        read_lines(text, low - std::min(low, margin), std::min(lines, high + 1 + margin));
    const bool whole = window.first == 0 && window.end == lines;
    auto planned = plan(window);
    if (planned && (planned->reach.start > 0 || window.first == 0) &&
        (planned->reach.end < window.end - window.first || window.end == lines)) {
      return std::pair{std::move(window), std::move(planned->moved)};
    }
    if (whole) {
      return std::nullopt;
    }
  }
}

// The edit that turns the window's text into `moved`, in the rope's bytes.
std::vector<textbuf::ByteEdit> window_edits(const LineWindow& window, std::string_view moved) {
  const textbuf::Difference d = edits::changed_bytes(window.text, moved);
  if (d.begin == d.old_end && d.begin == d.new_end) {
    return {};
  }
  return {{window.byte + d.begin, d.old_end - d.begin,
           std::string(moved.substr(d.begin, d.new_end - d.begin))}};
}

std::optional<LineRange> reach_of(const std::vector<std::string_view>& lines, LineRange block,
                                  SegmentKind kind, bool down) {
  const auto neighbour = neighbour_range(lines, block, kind, down);
  if (!neighbour) {
    return std::nullopt;
  }
  return LineRange{std::min(block.start, neighbour->start), std::max(block.end, neighbour->end)};
}

}  // namespace

std::optional<edits::EditList> move_segment(const textbuf::Text& text, std::size_t caret,
                                            SegmentKind kind, bool down) {
  caret = std::min(caret, text.chars());
  const std::size_t line = text.line_of_byte(text.byte_of_char(caret));
  const auto plan = [&](const LineWindow& window) -> std::optional<Planned<Moved>> {
    const auto lines = split_lines(window.text);
    const auto segment = segment_range(lines, line - window.first, kind);
    const auto reach = segment ? reach_of(lines, *segment, kind, down) : std::nullopt;
    auto moved = reach ? move_segment(window.text, caret - window.chars, kind, down) : std::nullopt;
    if (!moved) {
      return std::nullopt;
    }
    return Planned<Moved>{std::move(*moved), *reach};
  };
  auto found = in_growing_window(text, line, line, plan);
  if (!found) {
    return std::nullopt;
  }
  const auto& [window, moved] = *found;
  return edits::EditList{window_edits(window, moved.text), moved.caret + window.chars};
}

std::optional<MovedEdits> move_segments(const textbuf::Text& text, std::size_t a, std::size_t b,
                                        SegmentKind kind, bool down) {
  a = std::min(a, text.chars());
  b = std::min(b, text.chars());
  const std::size_t low = text.line_of_byte(text.byte_of_char(std::min(a, b)));
  const std::size_t high = text.line_of_byte(text.byte_of_char(std::max(a, b)));
  const auto plan = [&](const LineWindow& window) -> std::optional<Planned<MovedSelection>> {
    const auto lines = split_lines(window.text);
    const std::size_t first = std::min(a, b) - window.chars;
    const std::size_t last = std::max(a, b) - window.chars;
    const LineColumn end = line_column(window.text, last);
    const bool ends_at_line_start = end.column == 0 && end.line > low - window.first;
    const std::size_t last_line = ends_at_line_start ? end.line - 1 : end.line;
    const auto block = selection_block(lines, low - window.first, last_line, kind);
    const auto reach = block ? reach_of(lines, *block, kind, down) : std::nullopt;
    auto moved = reach ? move_segments(window.text, first, last, kind, down) : std::nullopt;
    if (!moved) {
      return std::nullopt;
    }
    // The selection's end may lie on the line after the block: it is read too.
    return Planned<MovedSelection>{std::move(*moved),
                                   {reach->start, std::max(reach->end, end.line + 1)}};
  };
  auto found = in_growing_window(text, low, high, plan);
  if (!found) {
    return std::nullopt;
  }
  const auto& [window, moved] = *found;
  return MovedEdits{window_edits(window, moved.text), moved.start + window.chars,
                    moved.end + window.chars};
}

}  // namespace oxel_core::lineops
