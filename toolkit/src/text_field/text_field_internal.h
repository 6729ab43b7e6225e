// Internals of the code text field shared by its source files: the state kept per identifier
// and the frame being shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/utf8.h"
#include "toolkit/text_field.h"

namespace toolkit::text_field {

namespace utf8 {

using base::utf8::advance;
using base::utf8::back;
using base::utf8::count_chars;
using base::utf8::is_continuation;
// Decodes the character at `byte` and moves `byte` past it; stray continuation bytes after
// it belong to it, so characters start exactly at the bytes that are not continuation bytes.
inline char32_t decode(std::string_view text, std::size_t& byte) {
  const char32_t c = base::utf8::decode(text, byte);
  while (byte < text.size() && is_continuation(text[byte])) {
    ++byte;
  }
  return c;
}

}  // namespace utf8

namespace detail {

// Reads a rope byte by byte or character by character through the run last read, so that a
// walk through a line seeks the rope once per run instead of once per byte.
class Reader {
 public:
  explicit Reader(const textbuf::Text& text) : text_(&text) {}
  std::size_t size() const { return size_; }
  // The byte at `byte` (< size()).
  char at(std::size_t byte) {
    if (byte - begin_ >= run_.size()) {
      reach(byte);
    }
    return run_[byte - begin_];
  }
  // As `utf8::decode` over the whole text.
  char32_t decode(std::size_t& byte);
  // The start of the character before `byte` (> 0).
  std::size_t back(std::size_t byte);

 private:
  // Makes the run holding `byte` the current one: the run read before it is kept as well, so
  // that reading a character across a boundary of short runs and going on before it reads
  // neither run again.
  void reach(std::size_t byte);
  void load(std::size_t byte);
  const textbuf::Text* text_;
  std::size_t size_ = text_->size();
  std::size_t begin_ = 0;
  std::string_view run_;
  std::size_t other_begin_ = 0;
  std::string_view other_run_;
};

// Desktop fields stop blinking when left alone this long, so that an idle window draws nothing.
constexpr float blink_timeout = 10.0F;

enum class Drag { None, Chars, Words, Lines, VerticalBar, HorizontalBar };

struct ScrollRequest {
  std::size_t position = 0;
  bool centre = false;
};

// Sections from the layouter for bytes [begin, end) of the text as it was at `serial`.
struct SectionCache {
  bool valid = false;
  std::uint64_t serial = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<Section> sections;
};

// The geometry of the last frame, for the queries after it.
struct Geometry {
  ImRect frame;
  ImRect text_area;
  ImVec2 cell{1, 1};
  int visible_rows = 1;     // whole rows
  int visible_columns = 1;  // whole columns
  bool vertical_bar = false;
  bool horizontal_bar = false;
  ImRect vertical_track;
  ImRect horizontal_track;
};

// A point of an unwrapped line whose column is known, so that walks through a long line start
// from the nearest such point before their goal instead of from the line's start.
struct Mark {
  std::size_t line = 0;
  std::size_t position = 0;  // characters from the text's start
  std::size_t byte = 0;      // bytes from the text's start
  int column = 0;
};

// The rows of a long wrapped line as they stood before an edit inside it, taken out of the row
// cache, with where the edit falls in the line.
struct LongLine {
  std::size_t line = 0;
  std::vector<RowStart> rows;
  LineEdit edit;
  std::size_t content_bytes = 0;
};

struct State {
  // The text the indexes describe.
  bool built = false;
  std::uint64_t version = 0;
  bool adopt_next_version = false;
  // Counts every change of the text the field has seen; caches are keyed by it.
  std::uint64_t serial = 0;
  LineIndex lines;
  WrapIndex wraps;
  // Lines changed by `note_edit` and measured without the glyphs, which only `show` has; or
  // the one long line it changed, left as it was until `show` breaks it again around the edit.
  std::optional<LineChange> unmeasured;
  std::optional<LongLine> unmeasured_long_line;
  // Row starts of lines looked at since the text or the metrics last changed.
  mutable std::unordered_map<std::size_t, std::vector<RowStart>> row_cache;
  SectionCache sections;
  // The last point placed and the first point drawn; dropped by an edit before them and by any
  // change of the text or the metrics that is not an edit after them.
  mutable std::optional<Mark> marks[2];

  Selection selection;
  // The column Up and Down aim for, kept while they repeat.
  std::optional<double> goal_column;
  std::optional<Selection> offered_primary;

  std::uint64_t first_row = 0;
  std::size_t first_column = 0;
  // The widest row drawn lately, in cells: how far the view scrolls sideways.
  std::size_t content_columns = 0;
  std::optional<ScrollRequest> scroll_request;
  bool follow_caret = false;
  float wheel_rows = 0;

  Drag drag = Drag::None;
  // The word or line a double or triple click selected, which dragging extends.
  Selection drag_origin;
  float drag_grab = 0;

  bool want_focus = false;
  // Seconds since the caret last moved or the field or its window took the focus: the caret
  // blinks after 0 and before `blink_timeout`, and shows steadily otherwise.
  float blink = 0;
  // Whether the window had the keyboard focus in the field's last frame.
  bool window_focused = true;
  std::string composition;

  Geometry geometry;
  ImU32 text_colour = 0;
  // A single-line field's text as the last frame left it.
  textbuf::Text single_line_text;
  // The rope the string overloads show: a string's bytes, patched where the string changed.
  textbuf::Text string_rope;
};

// One call of `show`.
struct Frame {
  State& state;
  textbuf::Text& text;
  Glyphs& glyphs;
  const Options& options;
  Result& result;
  // The change made so far in this frame, in characters of the text that was passed in.
  bool edited = false;
  std::size_t edit_start = 0;
  std::size_t edit_old_end = 0;
  std::ptrdiff_t edit_delta = 0;
};

// The rows a field is high when that is fixed: one for a single-line field.
inline std::optional<int> fixed_rows(const Options& options) {
  return options.single_line ? std::optional<int>(1) : options.rows;
}

// Row breaking over a line of a rope, bytes [begin, end), as `row_starts`, `rewrap` and a count
// of rows over its bytes would (text_field_index.cpp): a line held in one run is read as it
// is, any other through a `Reader`, so that no line is copied.
std::vector<RowStart> line_row_starts(const textbuf::Text& text, std::size_t begin, std::size_t end,
                                      const RowMetrics& metrics);
std::vector<RowStart> line_rewrap(const textbuf::Text& text, std::size_t begin, std::size_t end,
                                  const std::vector<RowStart>& old, const LineEdit& edit,
                                  const RowMetrics& metrics);

// Layout (text_field_layout.cpp).
// The reference stays valid until the text or the metrics change or `trim_row_cache`.
const std::vector<RowStart>& rows_of_line(const State& state, const textbuf::Text& text,
                                          std::size_t line);
void trim_row_cache(const State& state);
std::size_t byte_of(const State& state, const textbuf::Text& text, std::size_t position);
// The row of a position and its column inside that row.
struct Place {
  std::uint64_t row = 0;
  int column = 0;
};
Place place_of(const State& state, const textbuf::Text& text, std::size_t position);
// The position in `row` nearest to `column` (fractional: between two cells rounds).
std::size_t position_in_row(const State& state, const textbuf::Text& text, std::uint64_t row,
                            double column);
// First position of a row and the position where it ends (the next row's start, or the end
// of its line).
struct RowSpan {
  std::size_t line = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t begin_byte = 0;
  std::size_t end_byte = 0;
  bool last_of_line = true;
};
RowSpan row_span(const State& state, const textbuf::Text& text, std::uint64_t row);
// Where a walk through a row may start to reach character `goal` (or, with `by_column`, the
// column `goal`): `row_start`, or a mark of its line between it and the goal. Marks are kept
// only for unwrapped lines, where a row is its whole line.
Mark walk_start(const State& state, const Mark& row_start, std::size_t goal, bool by_column);
// Keeps `mark` in `slot` when the walk to it from `from` was long enough to be worth keeping.
void remember(const State& state, std::size_t slot, const Mark& from, const Mark& mark);
// Drops the marks after character `position`, where the text changes.
void drop_marks_after(State& state, std::size_t position);
// Brings the indexes in line with `text` and the version.
void sync(State& state, const textbuf::Text& text, std::uint64_t version);
void set_metrics(State& state, const RowMetrics& metrics);
// Follows a change of lines in the wrap index; without `measured` the changed lines count one
// row each until they are measured.
void follow_lines(State& state, const LineChange& change, bool measured = true);
// The same outside `show`, without the glyphs: the changed lines are measured again by
// `measure_lines` in the next `show`.
void follow_lines_for_now(State& state, const LineChange& change);
// The same for an edit inside one long wrapped line, whose rows are broken again around the edit
// in the next `show`.
void follow_long_line_for_now(State& state, LongLine long_line);
void measure_lines(State& state);

// Editing (text_field_edit.cpp).
bool is_word(const Options& options, char32_t c);
// One character to the left or right, or over a carriage return and line feed at once.
std::size_t step_left(const Frame& frame, std::size_t position);
std::size_t step_right(const Frame& frame, std::size_t position);
// The selection with no end between a carriage return and its line feed: an empty selection
// moves before the carriage return, a selection grows to take the whole line break.
Selection without_split_break(const LineIndex& lines, Selection selection);
std::size_t word_left(const Frame& frame, std::size_t position);
std::size_t word_right(const Frame& frame, std::size_t position);
Selection word_at(const Frame& frame, std::size_t position);
Selection line_at(const Frame& frame, std::size_t position);
std::string selected_text(const Frame& frame);
// What of `text` the field may insert: a single-line field takes only its first line.
std::string_view insertable(const Options& options, std::string_view text);
// Replaces characters [start, start + removed) by `inserted`, following with the indexes.
void replace(Frame& frame, std::size_t start, std::size_t removed, std::string_view inserted);
// Replaces the selection by `inserted` and puts the caret after it.
void insert(Frame& frame, std::string_view inserted);
// Edits the text and the line index; the wrap index is left to the caller.
LineChange apply_text_edit(State& state, textbuf::Text& text, std::size_t start,
                           std::size_t removed, std::string_view inserted);
std::optional<Edit> frame_edit(const Frame& frame);
// The long wrapped line an edit of characters [start, start + removed) by `inserted` falls in,
// taken out of the row cache, when its rows are known and the edit stays inside it.
std::optional<LongLine> long_line_before(State& state, const textbuf::Text& text, std::size_t start,
                                         std::size_t removed, std::string_view inserted);
// Breaks a long line again around the edit instead of whole; false when the edit changed the
// lines or the line's content differently than it said, which leaves it to the wrap index.
bool rewrap_long_line(State& state, const textbuf::Text& text, const LineChange& change,
                      LongLine& long_line);

// Keys and typed text (text_field_input.cpp).
void handle_keys(Frame& frame);

// Pointer and scrolling (text_field_pointer.cpp).
// True when a press asks for keyboard focus.
bool handle_pointer(Frame& frame, bool hovered);
std::size_t position_at_point(const State& state, const textbuf::Text& text, ImVec2 point);
ImRect thumb_rect(const State& state, ImGuiAxis axis);
void reveal(State& state, const textbuf::Text& text, std::size_t position, bool centre);
void clamp_scroll(State& state);

// Drawing (text_field_draw.cpp).
void draw(Frame& frame, bool focused);
const std::vector<Section>& sections_for(Frame& frame, std::size_t begin_byte,
                                         std::size_t end_byte);

}  // namespace detail
}  // namespace toolkit::text_field
