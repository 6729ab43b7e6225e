// Changes of the code text field's text and the word and line units its commands act on.
#include <algorithm>

#include "text_field_internal.h"

namespace toolkit::text_field::detail {

namespace {

bool is_blank(char32_t c) { return c == ' ' || c == '\t'; }

// The character at `position`, or nothing at the end of the text. A carriage return that
// starts a line break reads as the line feed it belongs to.
std::optional<char32_t> char_at(const Frame& frame, std::size_t position) {
  if (position >= frame.state.lines.chars()) {
    return std::nullopt;
  }
  if (frame.state.lines.splits_break(position + 1)) {
    return U'\n';
  }
  std::size_t byte = byte_of(frame.state, frame.text, position);
  return Reader(frame.text).decode(byte);
}

// Steps from `position` while `accepts` takes the character passed over; backwards steps
// look at the character before the position. A carriage return and the line feed after it are
// passed over together, as one line feed.
template <class Accepts>
std::size_t skip(const Frame& frame, std::size_t position, bool forward, Accepts accepts) {
  Reader text(frame.text);
  std::size_t byte = byte_of(frame.state, frame.text, position);
  while (forward ? byte < text.size() : byte > 0) {
    std::size_t next = forward ? byte : text.back(byte);
    std::size_t start = next;
    char32_t c = text.decode(next);
    std::size_t step = 1;
    if (forward && c == '\r' && next < text.size() && text.at(next) == '\n') {
      c = '\n';
      ++next;
      step = 2;
    } else if (!forward && c == '\n' && start > 0 && text.at(start - 1) == '\r') {
      --start;
      step = 2;
    }
    if (!accepts(c)) {
      break;
    }
    byte = forward ? next : start;
    position = forward ? position + step : position - step;
  }
  return position;
}

}  // namespace

bool is_word(const Options& options, char32_t c) {
  if (options.is_word_char) {
    return options.is_word_char(c);
  }
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return c != 0xA0 && c != 0x3000 && !(c >= 0x2000 && c <= 0x200A);
}

std::size_t step_left(const Frame& frame, std::size_t position) {
  if (position == 0) {
    return 0;
  }
  return frame.state.lines.splits_break(position - 1) ? position - 2 : position - 1;
}

std::size_t step_right(const Frame& frame, std::size_t position) {
  const std::size_t chars = frame.state.lines.chars();
  if (position >= chars) {
    return chars;
  }
  return frame.state.lines.splits_break(position + 1) ? position + 2 : position + 1;
}

Selection without_split_break(const LineIndex& lines, Selection selection) {
  const auto back = [&](std::size_t& end) { end -= lines.splits_break(end) ? 1 : 0; };
  const auto ahead = [&](std::size_t& end) { end += lines.splits_break(end) ? 1 : 0; };
  if (selection.empty()) {
    back(selection.caret);
    selection.anchor = selection.caret;
  } else if (selection.caret < selection.anchor) {
    back(selection.caret);
    ahead(selection.anchor);
  } else {
    back(selection.anchor);
    ahead(selection.caret);
  }
  return selection;
}

// A line break is a stop of its own, so Ctrl+Backspace at the start of a line joins it to the
// line above and goes no further.
std::size_t word_left(const Frame& frame, std::size_t position) {
  if (position > 0 && char_at(frame, step_left(frame, position)) == U'\n') {
    return step_left(frame, position);
  }
  const auto word = [&](char32_t c) { return is_word(frame.options, c); };
  position = skip(frame, position, false, [&](char32_t c) { return c != '\n' && !word(c); });
  return skip(frame, position, false, word);
}

std::size_t word_right(const Frame& frame, std::size_t position) {
  if (char_at(frame, position) == U'\n') {
    return step_right(frame, position);
  }
  const auto word = [&](char32_t c) { return is_word(frame.options, c); };
  position = skip(frame, position, true, [&](char32_t c) { return c != '\n' && !word(c); });
  return skip(frame, position, true, word);
}

// The run of word characters or of blanks at `position`, or the one character there; at the
// end of a line the word before it, if any.
Selection word_at(const Frame& frame, std::size_t position) {
  std::optional<char32_t> c = char_at(frame, position);
  if ((!c || c == U'\n') && position > 0) {
    const auto before = char_at(frame, position - 1);
    if (before && is_word(frame.options, *before)) {
      c = before;
      --position;
    }
  }
  if (!c || c == U'\n') {
    return Selection{position, position};
  }
  const auto same = [&](char32_t other) {
    return is_word(frame.options, *c) ? is_word(frame.options, other)
                                      : is_blank(*c) && is_blank(other);
  };
  if (!is_word(frame.options, *c) && !is_blank(*c)) {
    return Selection{position + 1, position};
  }
  return Selection{skip(frame, position, true, same), skip(frame, position, false, same)};
}

// The line at `position` with its line feed.
Selection line_at(const Frame& frame, std::size_t position) {
  const LineIndex& lines = frame.state.lines;
  const std::size_t line = lines.line_of_char(position);
  const std::size_t end = line + 1 < lines.lines() ? lines.start_char(line + 1) : lines.chars();
  return Selection{end, lines.start_char(line)};
}

std::string selected_text(const Frame& frame) {
  const Selection& selection = frame.state.selection;
  const std::size_t begin = byte_of(frame.state, frame.text, selection.min());
  const std::size_t end = byte_of(frame.state, frame.text, selection.max());
  return frame.text.to_string({begin, end});
}

LineChange apply_text_edit(State& state, textbuf::Text& text, std::size_t start,
                           std::size_t removed, std::string_view inserted) {
  const std::size_t begin = byte_of(state, text, start);
  const std::size_t end = byte_of(state, text, start + removed);
  drop_marks_after(state, start);
  text.replace({begin, end}, inserted);
  const LineChange change = state.lines.follow(text, {begin, end - begin, inserted.size()});
  ++state.serial;
  state.row_cache.clear();
  state.adopt_next_version = true;
  return change;
}

namespace {

// Lines of more rows than this are broken again only around an edit inside them.
constexpr std::size_t rewrap_rows = 64;

}  // namespace

std::optional<LongLine> long_line_before(State& state, const textbuf::Text& text, std::size_t start,
                                         std::size_t removed, std::string_view inserted) {
  const std::size_t line = state.lines.line_of_char(start);
  const auto cached = state.row_cache.find(line);
  if (state.wraps.metrics().wrap_columns <= 0 || cached == state.row_cache.end() ||
      cached->second.size() <= rewrap_rows) {
    return std::nullopt;
  }
  const std::size_t line_byte = state.lines.start_byte(line);
  const std::size_t begin = byte_of(state, text, start);
  const std::size_t end = byte_of(state, text, start + removed);
  const std::size_t content_end = state.lines.content_end_byte(line);
  if (end > content_end) {
    return std::nullopt;  // the edit reaches into the line break
  }
  const LineEdit edit{begin - line_byte, start - state.lines.start_char(line), end - begin, removed,
                      inserted.size(),   utf8::count_chars(inserted)};
  LongLine long_line{line, std::move(cached->second), edit, content_end - line_byte};
  // Out of the cache: its rows are those of the text before the edit.
  state.row_cache.erase(cached);
  return long_line;
}

bool rewrap_long_line(State& state, const textbuf::Text& text, const LineChange& change,
                      LongLine& long_line) {
  const std::size_t begin = state.lines.start_byte(long_line.line);
  const std::size_t end = state.lines.content_end_byte(long_line.line);
  const LineEdit& edit = long_line.edit;
  if (change.old_count != 1 || change.new_count != 1 ||
      end - begin != long_line.content_bytes - edit.removed_bytes + edit.inserted_bytes) {
    return false;
  }
  std::vector<RowStart> rows =
      line_rewrap(text, begin, end, long_line.rows, edit, state.wraps.metrics());
  state.wraps.set_rows(long_line.line, static_cast<std::uint32_t>(rows.size()));
  state.row_cache.clear();
  state.row_cache.emplace(long_line.line, std::move(rows));
  return true;
}

void replace(Frame& frame, std::size_t start, std::size_t removed, std::string_view inserted) {
  const std::size_t chars = frame.state.lines.chars();
  start = std::min(start, chars);
  removed = std::min(removed, chars - start);
  if (removed == 0 && inserted.empty()) {
    return;
  }
  std::optional<LongLine> long_line =
      long_line_before(frame.state, frame.text, start, removed, inserted);
  const LineChange change = apply_text_edit(frame.state, frame.text, start, removed, inserted);
  if (!long_line || !rewrap_long_line(frame.state, frame.text, change, *long_line)) {
    follow_lines(frame.state, change);
  }
  const auto delta = static_cast<std::ptrdiff_t>(utf8::count_chars(inserted)) -
                     static_cast<std::ptrdiff_t>(removed);
  if (!frame.edited) {
    frame.edited = true;
    frame.edit_start = start;
    frame.edit_old_end = start + removed;
  } else {
    // Positions after the change so far map back to the old text by the change's delta.
    const std::size_t end_now = frame.edit_old_end + frame.edit_delta;
    const std::size_t end = std::max(end_now, start + removed);
    frame.edit_old_end = end - frame.edit_delta;
    frame.edit_start = std::min(frame.edit_start, start);
  }
  frame.edit_delta += delta;
}

std::string_view insertable(const Options& options, std::string_view text) {
  if (!options.single_line) {
    return text;
  }
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.size() < text.size() && !line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return line;
}

void insert(Frame& frame, std::string_view inserted) {
  inserted = insertable(frame.options, inserted);
  State& state = frame.state;
  const std::size_t start = state.selection.min();
  replace(frame, start, state.selection.max() - start, inserted);
  state.selection.caret = state.selection.anchor = start + utf8::count_chars(inserted);
}

std::optional<Edit> frame_edit(const Frame& frame) {
  if (!frame.edited) {
    return std::nullopt;
  }
  const std::size_t end = frame.edit_old_end + frame.edit_delta;
  const std::size_t begin_byte = byte_of(frame.state, frame.text, frame.edit_start);
  const std::size_t end_byte = byte_of(frame.state, frame.text, end);
  return Edit{frame.edit_start, frame.edit_old_end - frame.edit_start,
              frame.text.to_string({begin_byte, end_byte})};
}

}  // namespace toolkit::text_field::detail
