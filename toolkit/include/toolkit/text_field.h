// The code text field: a multi-line monospace text editor drawn on ImGui's draw list, coloured
// by a layouter, with caret and selection in character indices kept per identifier.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "textbuf/edit.h"
#include "textbuf/text.h"
#include "toolkit/glyph_cache.h"

namespace toolkit::text_field {

// What the field needs of a glyph cache. `GlyphsOf<GlyphCache>` adapts the real one; tests use a
// fixed-cell stand-in.
class Glyphs {
 public:
  virtual ~Glyphs() = default;
  // Size of one cell of the grid; its height is the height of a row.
  virtual ImVec2 cell() const = 0;
  // 1, or 2 for wide characters. The field asks only for characters from U+1100 on and reads
  // anything outside 1..2 as the nearer of the two.
  virtual int columns(char32_t c) const = 0;
  // The glyph placed in its cell, or nullptr when nothing is drawn. Never asked for blanks.
  virtual const GlyphQuad* glyph(char32_t c) = 0;
  virtual ImTextureID texture() const = 0;
};

template <class Cache>
class GlyphsOf final : public Glyphs {
 public:
  explicit GlyphsOf(Cache& cache) : cache_(cache) {}
  ImVec2 cell() const override { return cache_.cell(); }
  int columns(char32_t c) const override { return cache_.columns(c); }
  const GlyphQuad* glyph(char32_t c) override { return cache_.glyph(c); }
  ImTextureID texture() const override { return cache_.texture(); }

 private:
  Cache& cache_;
};

// A change of the text, in characters: `removed` characters from `start` on were replaced by
// `inserted`.
using Edit = textbuf::CharEdit;

// `caret` is the primary end (where typing happens), `anchor` the secondary end; equal when
// nothing is selected.
struct Selection {
  std::size_t caret = 0;
  std::size_t anchor = 0;
  bool empty() const { return caret == anchor; }
  std::size_t min() const { return caret < anchor ? caret : anchor; }
  std::size_t max() const { return caret < anchor ? anchor : caret; }
  friend bool operator==(const Selection&, const Selection&) = default;
};

// Lines [first, first + old_count) of the text before an edit became lines
// [first, first + new_count) after it; later lines only moved.
struct LineChange {
  std::size_t first = 0;
  std::size_t old_count = 0;
  std::size_t new_count = 0;
};

// Where each line starts, in bytes and in characters, answered from the summaries of the rope
// it holds (a copy, which costs nothing) in O(log n); nothing is stored per line but the few
// lines asked about since the text last changed, which makes even its const queries unsafe to
// make from two threads at once. A line ends before its line feed; the text has one line more
// than line feeds.
class LineIndex {
 public:
  LineIndex() { forget_lines(); }
  void build(const textbuf::Text& text);
  // Follows the text to `after`, which differs from the text held by `edit` (in bytes of the
  // text held), and says which lines changed, without reading the text.
  LineChange follow(const textbuf::Text& after, const textbuf::Extent& edit);
  // Takes `text`, which reads as the text held, so that no older version is kept alive.
  void adopt(const textbuf::Text& text) { text_ = text; }
  const textbuf::Text& text() const { return text_; }

  std::size_t lines() const { return text_.lines(); }
  std::size_t bytes() const { return text_.size(); }
  std::size_t chars() const { return text_.chars(); }
  std::size_t start_byte(std::size_t line) const { return known(line).start_byte; }
  std::size_t start_char(std::size_t line) const { return known(line).start_char; }
  // The end of the line's content, before its line feed.
  std::size_t end_byte(std::size_t line) const { return known(line).end_byte; }
  std::size_t end_char(std::size_t line) const { return known(line).end_char; }
  // The end of the line's text before its line break: a carriage return directly before the
  // line feed belongs to the break, so the caret never stands between the two.
  std::size_t content_end_byte(std::size_t line) const {
    return known(line).end_byte - (known(line).carriage_return ? 1 : 0);
  }
  std::size_t content_end_char(std::size_t line) const {
    return known(line).end_char - (known(line).carriage_return ? 1 : 0);
  }
  // Whether `position` lies between a carriage return and the line feed after it.
  bool splits_break(std::size_t position) const;
  // The line holding a position; positions past the end belong to the last line.
  std::size_t line_of_byte(std::size_t byte) const;
  std::size_t line_of_char(std::size_t position) const;

 private:
  // A line asked about, as the rope answered.
  struct Known {
    std::size_t line = SIZE_MAX;
    std::size_t start_byte = 0;
    std::size_t start_char = 0;
    std::size_t end_byte = 0;
    std::size_t end_char = 0;
    bool carriage_return = false;
  };
  // A frame asks about the same screenful of lines many times, and each answer from the rope
  // descends the tree and scans part of a leaf: the lines asked about are kept, by line number
  // modulo their count, until the text changes.
  static constexpr std::size_t known_lines = 256;
  const Known& known(std::size_t line) const;
  void forget_lines();

  textbuf::Text text_;
  mutable std::array<Known, known_lines> known_;
  // The line last found by a position, where the next search looks first.
  mutable std::size_t last_found_ = 0;
};

// How lines break into rows: at `wrap_columns` cells (0: never), with tab stops every
// `tab_size` cells from the start of the row, and wide characters as `glyphs` says.
struct RowMetrics {
  int wrap_columns = 0;
  int tab_size = 4;
  const Glyphs* glyphs = nullptr;
  friend bool operator==(const RowMetrics&, const RowMetrics&) = default;
};

// The start of a row inside its line, in bytes and characters from the line's start.
struct RowStart {
  std::size_t byte = 0;
  std::size_t offset = 0;
  friend bool operator==(const RowStart&, const RowStart&) = default;
};

// The cells a character takes when it starts at cell `column` of its row.
int char_columns(char32_t c, int column, const RowMetrics& metrics);

// The rows of one line (without its line feed), the first starting at 0. A row breaks after
// its last blank, or before the character that does not fit when it has no blank; a blank
// that does not fit hangs at the end of the row.
std::vector<RowStart> row_starts(std::string_view line, const RowMetrics& metrics);

// A replacement inside one line, in bytes and characters from the line's start.
struct LineEdit {
  std::size_t byte = 0;
  std::size_t offset = 0;
  std::size_t removed_bytes = 0;
  std::size_t removed_chars = 0;
  std::size_t inserted_bytes = 0;
  std::size_t inserted_chars = 0;
};

// The rows of `line` after `edit`, given `old`, its rows before the edit: the rows up to the
// edit's are kept, the line is broken again from three rows before the edit's until a row
// starts where an old row past the edit started, and the old rows from there on move by the
// edit's difference. Equal to `row_starts(line, metrics)`.
std::vector<RowStart> rewrap(std::string_view line, const std::vector<RowStart>& old,
                             const LineEdit& edit, const RowMetrics& metrics);

// The number of rows of every line, with the first row of each, for a text under one set of
// metrics.
// - Only lines of more than one row are stored, each counted from the one before, in a
//   balanced tree that sums lines and extra rows: an edit touches only its own lines, and a
//   text without wrapped lines stores nothing.
// - Every query and update costs O(log n) in the wrapped lines, besides measuring the changed
//   lines.
class WrapIndex {
 public:
  // Measures only the lines that may take more than one row: none when no line is longer in
  // bytes than a row is wide and the text has no tab (a character takes more cells than bytes
  // only when it is a tab), else those of more bytes than a row holds at the fewest.
  void build(const LineIndex& lines, const RowMetrics& metrics);
  // Follows `change`, which `lines` (the index after the edit) reported.
  // Without `measured` the changed lines count one row each until they are updated again.
  void update(const LineIndex& lines, const LineChange& change, bool measured = true);
  // Line `line` now takes `rows` rows, as its caller measured; the lines stay as many.
  void set_rows(std::size_t line, std::uint32_t rows);

  const RowMetrics& metrics() const { return metrics_; }
  // The glyphs measured with may be a new object with the same measures.
  void use_glyphs(const Glyphs* glyphs) { metrics_.glyphs = glyphs; }
  std::uint64_t rows() const;
  std::uint64_t first_row(std::size_t line) const;
  std::uint64_t rows_of(std::size_t line) const;
  // The line holding a row; rows past the end belong to the last line.
  std::size_t line_of_row(std::uint64_t row) const;
  // How many lines take more than one row.
  std::size_t wrapped_lines() const;

  // Equal when they describe the same lines and rows, however their trees are shaped.
  friend bool operator==(const WrapIndex& a, const WrapIndex& b);

 private:
  // A wrapped line: `gap` lines after the previous wrapped line (the first counts from line
  // -1), with `extra` rows more than one; the sums cover the node's subtree.
  struct Node {
    std::uint32_t left = none;
    std::uint32_t right = none;
    std::uint32_t priority = 0;
    std::uint32_t extra = 0;
    std::size_t gap = 0;
    std::size_t gaps = 0;
    std::uint64_t extras = 0;
  };
  static constexpr std::uint32_t none = 0xFFFFFFFFU;

  std::uint32_t make(std::size_t gap, std::uint32_t extra);
  void release(std::uint32_t tree);
  void sum(std::uint32_t node);
  std::uint32_t join(std::uint32_t left, std::uint32_t right);
  // Splits `tree`, whose first line counts from `base`, before the first wrapped line at or
  // after `line`.
  std::pair<std::uint32_t, std::uint32_t> split(std::uint32_t tree, std::size_t line,
                                                std::size_t base);
  std::size_t gaps(std::uint32_t tree) const { return tree == none ? 0 : nodes_[tree].gaps; }
  std::uint64_t extras(std::uint32_t tree) const { return tree == none ? 0 : nodes_[tree].extras; }
  // Wrapped lines [first, first + count) measured, as a tree counted from `base`.
  std::uint32_t measure(const LineIndex& lines, std::size_t first, std::size_t count,
                        std::size_t base);
  // Appends line `line` to `tree` when it takes more than one row; `previous` is one past the
  // last wrapped line in it.
  std::uint32_t add_line(std::uint32_t tree, const LineIndex& lines, std::size_t line,
                         std::size_t& previous);
  void add_to_first_gap(std::uint32_t tree, std::size_t delta);
  template <class Visit>
  void in_order(Visit visit) const;

  RowMetrics metrics_;
  std::size_t lines_ = 1;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> free_;
  std::uint32_t root_ = none;
  std::uint32_t seed_ = 0x9E3779B9U;
};

// A run of the text drawn in one colour: bytes [begin, end).
struct Section {
  std::size_t begin = 0;
  std::size_t end = 0;
  ImU32 colour = 0;
  friend bool operator==(const Section&, const Section&) = default;
};

// What the layouter is asked: colours for bytes [begin_byte, end_byte) of `text`, which are
// whole lines around the visible ones.
struct LayoutRequest {
  // The text as it is after this frame's edits; never null.
  const textbuf::Text* text = nullptr;
  // The version given to `show`. `edit`, when present, is this field's own change of this
  // frame on top of the text of that version.
  std::uint64_t version = 0;
  const Edit* edit = nullptr;
  std::size_t begin_byte = 0;
  std::size_t end_byte = 0;
};

// Returns sections in ascending order, not overlapping; bytes that no section covers are drawn
// in the field's text colour. The field asks again only when the text or the range it needs
// changed, so the answer may be computed from what the caller keeps per version.
using Layouter = std::function<std::vector<Section>(const LayoutRequest&)>;

// The X11 primary selection: selecting text offers it, a middle click pastes it.
struct PrimarySelection {
  std::function<void(const std::string&)> set;
  std::function<std::string()> get;
};

// The primary selection through SDL's video subsystem (SDL 2.26 and later).
PrimarySelection sdl_primary_selection();

struct Options {
  // - Must change whenever the text changed other than by this field or through `note_edit`:
  //   the same version with a text of the same size is taken to be the same text.
  // - After the field (or `note_edit` without a version) changed the text, the next different
  //   version is taken to be that text; at any other new version the indexes follow where the
  //   rope differs from the text they describe (found skipping the subtrees the two share), or
  //   are built again when most of it differs.
  std::uint64_t version = 0;
  // As ImGui's item sizes: 0 takes the available space, a negative value leaves that much.
  ImVec2 size{0, 0};
  // Exactly this many rows high, with no scroll bars; the view still follows the caret.
  std::optional<int> rows;
  // Break long lines at the field's width; otherwise lines stay whole and scroll sideways.
  bool wrap = true;
  // A field of one row, as for a search text: no wrapping and no vertical scrolling or wheel;
  // it scrolls sideways to keep the caret in view.
  // - Enter and Tab are left to other handlers instead of typing a line feed or a tab.
  // - Text typed or pasted is cut at its first line feed (a carriage return ending that line
  //   goes too), so the field never adds a line break.
  // - A text given with line feeds shows the caret's line.
  // - Its text is compared with the one it last showed, so `version` need not change: a
  //   single-line field holds a short text.
  bool single_line = false;
  int tab_size = 4;
  Layouter layouter;
  // 0: the style's text colour.
  ImU32 text_colour = 0;
  // Word characters for double-click and Ctrl-word motions; empty: ASCII letters, digits and
  // "_", and every character above U+007F that is not a space.
  std::function<bool(char32_t)> is_word_char;
  // Not owned; nullptr: no primary selection.
  const PrimarySelection* primary = nullptr;
};

namespace detail {
struct State;
}

// The text as the field laid it out this frame. Valid until the next `show` of the field or a
// change of the text.
class LaidOut {
 public:
  LaidOut() = default;
  explicit LaidOut(const detail::State* state) : state_(state) {}

  // Where the text's first row and column would be drawn on screen (scrolled out of view
  // when the field is scrolled).
  ImVec2 origin() const;
  // The cell of the character at `position`, relative to `origin`; at the end of a line a cell
  // of one column. Positions past the end count as the end.
  ImRect rect(std::size_t position) const;
  // The same on screen, exact however far the text is scrolled.
  ImRect screen_rect(std::size_t position) const;
  // The character position nearest to a point on screen.
  std::size_t position_at(ImVec2 point) const;

 private:
  const detail::State* state_ = nullptr;
};

struct Result {
  // The field changed the text; `edit` is the whole change of this frame as one edit of the
  // text that was passed in.
  bool changed = false;
  std::optional<Edit> edit;
  Selection selection;
  bool focused = false;
  bool hovered = false;
  // A primary button press on the text this frame.
  bool clicked = false;
  // The whole field and the area the text is drawn in (inside margins and scroll bars).
  ImRect frame;
  ImRect text_area;
  // The caret's cell on screen, for an input method's candidate window.
  ImRect caret;
  LaidOut laid_out;
};

// One frame of the field `id` over `text`, which it edits in place. Keys come from the frame
// input of toolkit/input.h: presses taken by earlier handlers never reach the field, and the
// field takes those it uses.
// - Keyboard focus is ImGui's active item: the field takes it when clicked or asked to.
// - Tab inserts a tab and keeps the focus in the field, unless `single_line`.
// - The caret blinks until 10 s after it last moved or the field took the focus, then shows
//   steadily. It shows steadily while ImGui's ConfigInputTextCursorBlink is clear, as the host
//   keeps it while its window lacks the keyboard focus, and blinks anew once it is set again.
Result show(ImGuiID id, textbuf::Text& text, Glyphs& glyphs, const Options& options);
// The same over a short text held as one string, as for a search field.
Result show(ImGuiID id, std::string& text, Glyphs& glyphs, const Options& options);

// The stored state of a field, kept in the current context under its identifier.
// - Writes take effect in the field's next `show`.
// - Positions past the end of the text count as the end.
std::optional<Selection> selection(ImGuiID id);
void set_selection(ImGuiID id, Selection selection);
bool has_focus(ImGuiID id);
void request_focus(ImGuiID id);
// Scrolls so that the character at `position` is visible, in the middle of the view when
// `centre` is set.
void scroll_to(ImGuiID id, std::size_t position, bool centre);
// The text changed outside the field by `edit` and now reads `text`: the indexes follow the edit
// instead of being rebuilt. Without `version`, the next different version is taken to be this
// text, as after the field's own edits.
void note_edit(ImGuiID id, const textbuf::Text& text, const Edit& edit,
               std::optional<std::uint64_t> version);
void note_edit(ImGuiID id, std::string_view text, const Edit& edit,
               std::optional<std::uint64_t> version);
// The colour of text on a selection, for the fields of the current context shown after it is
// set (ImGui's style has no such colour); 0, the default, leaves such text in its own colour.
void set_selected_text_colour(ImU32 colour);
ImU32 selected_text_colour();
// Drops the stored state of a field that will not be shown again: its indexes take about 12 KiB
// and 40 bytes a wrapped line, and its copy of the text keeps that version's blocks alive.
void forget(ImGuiID id);

}  // namespace toolkit::text_field
