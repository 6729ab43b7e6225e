// Positions, rows and columns of the code text field over its indexes.
#include <algorithm>
#include <cmath>

#include "text_field_internal.h"

namespace toolkit::text_field::detail {

namespace {

// Lines looked at between two changes of the text stay cached; a frame looks at a screenful,
// so this bound is only reached by long jumps through a huge text.
constexpr std::size_t row_cache_limit = 4096;
// Walks shorter than this many characters are not worth a mark.
constexpr std::size_t mark_distance = 1024;

}  // namespace

const std::vector<RowStart>& rows_of_line(const State& state, const textbuf::Text& text,
                                          std::size_t line) {
  const auto found = state.row_cache.find(line);
  if (found != state.row_cache.end()) {
    return found->second;
  }
  std::vector<RowStart> rows =
      line_row_starts(text, state.lines.start_byte(line), state.lines.content_end_byte(line),
                      state.wraps.metrics());
  return state.row_cache.emplace(line, std::move(rows)).first->second;
}

void trim_row_cache(const State& state) {
  if (state.row_cache.size() > row_cache_limit) {
    state.row_cache.clear();
  }
}

Mark walk_start(const State& state, const Mark& row_start, std::size_t goal, bool by_column) {
  Mark start = row_start;
  if (state.wraps.metrics().wrap_columns > 0) {
    return start;
  }
  for (const std::optional<Mark>& mark : state.marks) {
    if (mark && mark->line == row_start.line && mark->position > start.position &&
        (by_column ? static_cast<std::size_t>(mark->column) <= goal : mark->position <= goal)) {
      start = *mark;
    }
  }
  return start;
}

void remember(const State& state, std::size_t slot, const Mark& from, const Mark& mark) {
  // Columns counted while the glyphs are missing count wide characters as narrow.
  if (state.wraps.metrics().wrap_columns <= 0 && state.wraps.metrics().glyphs != nullptr &&
      mark.position - from.position >= mark_distance) {
    state.marks[slot] = mark;
  }
}

void drop_marks_after(State& state, std::size_t position) {
  for (std::optional<Mark>& mark : state.marks) {
    if (mark && mark->position > position) {
      mark.reset();
    }
  }
}

std::size_t byte_of(const State& /*state*/, const textbuf::Text& text, std::size_t position) {
  // The rope counts characters as the field does: every byte that is not a continuation byte
  // starts one.
  return text.byte_of_char(position);
}

Place place_of(const State& state, const textbuf::Text& text, std::size_t position) {
  position = std::min(position, state.lines.chars());
  const std::size_t line = state.lines.line_of_char(position);
  const auto& rows = rows_of_line(state, text, line);
  // A position inside a line break shows where the break starts.
  const std::size_t offset =
      std::min(position, state.lines.content_end_char(line)) - state.lines.start_char(line);
  const auto row = std::upper_bound(rows.begin(), rows.end(), offset,
                                    [](std::size_t value, const RowStart& start) {
                                      return value < start.offset;
                                    }) -
                   1;
  const std::size_t line_char = state.lines.start_char(line);
  const std::size_t line_byte = state.lines.start_byte(line);
  const Mark row_start{line, line_char + row->offset, line_byte + row->byte, 0};
  const Mark start = walk_start(state, row_start, line_char + offset, false);
  Reader reader(text);
  std::size_t byte = start.byte;
  int column = start.column;
  for (std::size_t i = start.position; i < line_char + offset; ++i) {
    column += char_columns(reader.decode(byte), column, state.wraps.metrics());
  }
  remember(state, 0, start, Mark{line, line_char + offset, byte, column});
  return Place{state.wraps.first_row(line) + static_cast<std::uint64_t>(row - rows.begin()),
               column};
}

RowSpan row_span(const State& state, const textbuf::Text& text, std::uint64_t row) {
  row = std::min(row, state.wraps.rows() - 1);
  RowSpan span;
  span.line = state.wraps.line_of_row(row);
  const auto& rows = rows_of_line(state, text, span.line);
  // Between `note_edit` and the next frame a row count may be an estimate.
  const auto index =
      std::min(static_cast<std::size_t>(row - state.wraps.first_row(span.line)), rows.size() - 1);
  const std::size_t char_base = state.lines.start_char(span.line);
  const std::size_t byte_base = state.lines.start_byte(span.line);
  span.begin = char_base + rows[index].offset;
  span.begin_byte = byte_base + rows[index].byte;
  span.last_of_line = index + 1 >= rows.size();
  if (span.last_of_line) {
    span.end = state.lines.content_end_char(span.line);
    span.end_byte = state.lines.content_end_byte(span.line);
  } else {
    span.end = char_base + rows[index + 1].offset;
    span.end_byte = byte_base + rows[index + 1].byte;
  }
  return span;
}

std::size_t position_in_row(const State& state, const textbuf::Text& text, std::uint64_t row,
                            double column) {
  const RowSpan span = row_span(state, text, row);
  const Mark start = walk_start(state, Mark{span.line, span.begin, span.begin_byte, 0},
                                static_cast<std::size_t>(std::max(0.0, std::floor(column))), true);
  Reader reader(text);
  std::size_t byte = start.byte;
  std::size_t position = start.position;
  int at = start.column;
  while (byte < span.end_byte) {
    const int width = char_columns(reader.decode(byte), at, state.wraps.metrics());
    if (column < at + width / 2.0) {
      return position;
    }
    at += width;
    ++position;
  }
  // A row that wraps ends where the next one starts, which would be shown on the next row.
  return span.last_of_line || position == span.begin ? position : position - 1;
}

namespace {

// A text changed without the edit being told: the rope finds where it differs from the text
// the indexes describe, skipping whole the subtrees the two share, and the indexes follow that
// as an edit. False when measuring the difference line by line would cost more than a rebuild.
bool follow_difference(State& state, const textbuf::Text& text) {
  if (!state.built || state.unmeasured || state.unmeasured_long_line) {
    return false;
  }
  const std::optional<textbuf::Difference> difference = textbuf::diff(state.lines.text(), text);
  if (!difference) {
    state.lines.adopt(text);
    return true;
  }
  if (difference->new_end - difference->begin > text.size() / 2) {
    return false;
  }
  drop_marks_after(state, state.lines.text().char_of_byte(difference->begin));
  const LineChange change =
      state.lines.follow(text, {difference->begin, difference->old_end - difference->begin,
                                difference->new_end - difference->begin});
  follow_lines(state, change);
  return true;
}

}  // namespace

void sync(State& state, const textbuf::Text& text, std::uint64_t version) {
  const bool same_size = state.built && text.size() == state.lines.bytes();
  const bool rebuild = !same_size || (version != state.version && !state.adopt_next_version);
  if (rebuild && follow_difference(state, text)) {
    // A new version may colour the same text differently: the layouter is asked again.
    ++state.serial;
    state.adopt_next_version = false;
    state.version = version;
    return;
  }
  if (rebuild) {
    state.marks[0].reset();
    state.marks[1].reset();
    state.lines.build(text);
    state.wraps.build(state.lines, state.wraps.metrics());
    state.unmeasured.reset();
    state.unmeasured_long_line.reset();
    state.built = true;
  } else {
    // The same text, perhaps another copy of it: the index reads the one shown.
    state.lines.adopt(text);
  }
  if (rebuild) {
    state.row_cache.clear();
  }
  if (rebuild || version != state.version) {
    // A new version may colour the same text differently: the layouter is asked again. Its
    // rows stay as they were, for the text is the same.
    ++state.serial;
    state.adopt_next_version = false;
    state.version = version;
  }
}

void set_metrics(State& state, const RowMetrics& metrics) {
  const RowMetrics& old = state.wraps.metrics();
  if (old.wrap_columns != metrics.wrap_columns || old.tab_size != metrics.tab_size) {
    state.marks[0].reset();
    state.marks[1].reset();
    state.wraps.build(state.lines, metrics);
    state.row_cache.clear();
  } else {
    state.wraps.use_glyphs(metrics.glyphs);
  }
}

namespace {

// One change covering `first` and then `second`, which is in the lines `first` left.
LineChange merge(const LineChange& first, const LineChange& second) {
  const std::size_t begin = std::min(first.first, second.first);
  const std::size_t end = std::max(first.first + first.new_count, second.first + second.old_count);
  return LineChange{begin, end - first.new_count + first.old_count - begin,
                    end - second.old_count + second.new_count - begin};
}

}  // namespace

void follow_lines(State& state, const LineChange& change, bool measured) {
  state.wraps.update(state.lines, change, measured);
  state.row_cache.clear();
}

namespace {

// A long line left for `show` joins the lines measured again whole.
void unmeasure_long_line(State& state) {
  if (state.unmeasured_long_line) {
    const LineChange line{state.unmeasured_long_line->line, 1, 1};
    state.unmeasured = state.unmeasured ? merge(*state.unmeasured, line) : line;
    state.unmeasured_long_line.reset();
  }
}

}  // namespace

void follow_long_line_for_now(State& state, LongLine long_line) {
  unmeasure_long_line(state);
  state.wraps.use_glyphs(nullptr);
  state.marks[0].reset();
  state.marks[1].reset();
  if (state.unmeasured) {
    // Other lines wait to be measured: this one is measured with them.
    const LineChange line{long_line.line, 1, 1};
    state.unmeasured = merge(*state.unmeasured, line);
  } else {
    // Its row count stays as it was until then.
    state.unmeasured_long_line = std::move(long_line);
  }
  state.row_cache.clear();
}

// Changes of up to this many lines are measured at once, so that rows asked for before the next
// frame are right but for wide characters.
constexpr std::size_t measured_now = 256;

void follow_lines_for_now(State& state, const LineChange& change) {
  unmeasure_long_line(state);
  // The glyphs of the last frame may be gone: wide characters count as narrow until then.
  state.wraps.use_glyphs(nullptr);
  state.marks[0].reset();
  state.marks[1].reset();
  // The next `show` measures the changed lines again with the glyphs; a change of many lines
  // (an undo or a reload of most of a text) is measured only then, not twice.
  follow_lines(state, change, change.new_count <= measured_now);
  const LineChange covered = state.unmeasured ? merge(*state.unmeasured, change) : change;
  state.unmeasured = LineChange{covered.first, covered.new_count, covered.new_count};
}

void measure_lines(State& state) {
  if (state.unmeasured_long_line) {
    LongLine long_line = std::move(*state.unmeasured_long_line);
    state.unmeasured_long_line.reset();
    const LineChange line{long_line.line, 1, 1};
    if (!rewrap_long_line(state, state.lines.text(), line, long_line)) {
      state.unmeasured = line;
    }
  }
  if (state.unmeasured) {
    state.wraps.update(state.lines, *state.unmeasured);
    state.unmeasured.reset();
    state.row_cache.clear();
  }
}

}  // namespace toolkit::text_field::detail
