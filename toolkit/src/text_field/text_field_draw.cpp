// Drawing of the code text field: only the rows in view, glyph quads from the glyph cache.
#include <algorithm>
#include <cmath>

#include "text_field_internal.h"

namespace toolkit::text_field::detail {

namespace {

// Caret on for 0.8 s, off for 0.4 s, as ImGui's own fields blink.
constexpr float blink_period = 1.2F;
constexpr float blink_on = 0.8F;

// Half open: `end` is one past the last row, so equal values mean no rows.
struct Rows {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};

Rows rows_in_view(const State& state) {
  const Geometry& geometry = state.geometry;
  // Rounded up so that a row cut off at the bottom is drawn too: 100 pixels with cells 16 high
  // give 6.25, so 7 rows. The end is then held to the rows the text has.
  const auto partial =
      static_cast<std::uint64_t>(std::ceil(geometry.text_area.GetHeight() / geometry.cell.y));
  return Rows{state.first_row, std::min(state.wraps.rows(), state.first_row + partial)};
}

// The screen position of a cell of a row in view.
ImVec2 cell_position(const State& state, std::uint64_t row, std::int64_t column) {
  const Geometry& geometry = state.geometry;
  // Unsigned subtraction, so the row must not lie above the view. The column may lie left of it,
  // as for a tab that begins before the first visible column, and is therefore signed.
  const auto rows_down = static_cast<float>(row - state.first_row);
  const auto across = static_cast<float>(column - static_cast<std::int64_t>(state.first_column));
  return ImVec2(geometry.text_area.Min.x + across * geometry.cell.x,
                geometry.text_area.Min.y + rows_down * geometry.cell.y);
}

// Cells [from, to) of a row that the selection covers; the line feed after the last row of a
// line counts as one cell.
std::optional<std::pair<int, int>> selected_cells(const Frame& frame, const RowSpan& span) {
  const Selection& selection = frame.state.selection;
  const bool feed = span.last_of_line && selection.min() <= span.end && selection.max() > span.end;
  const std::size_t low = std::max(selection.min(), span.begin);
  const std::size_t high = std::min(selection.max(), span.end);
  if (selection.empty() || low > high || (low == high && !feed)) {
    return std::nullopt;
  }
  const Mark start =
      walk_start(frame.state, Mark{span.line, span.begin, span.begin_byte, 0}, low, false);
  Reader reader(frame.text);
  int from = 0;
  int column = start.column;
  std::size_t byte = start.byte;
  for (std::size_t position = start.position; position < high; ++position) {
    if (position == low) {
      from = column;
    }
    column += char_columns(reader.decode(byte), column, frame.state.wraps.metrics());
  }
  return std::pair{low == high ? column : from, column + (feed ? 1 : 0)};
}

// Draws one rectangle for each row that has selected cells, so a selection over several rows
// follows the ragged ends of the lines.
void draw_selection(const Frame& frame, ImDrawList* list, Rows rows) {
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
  for (std::uint64_t row = rows.first; row < rows.end; ++row) {
    const RowSpan span = row_span(frame.state, frame.text, row);
    if (const auto cells = selected_cells(frame, span)) {
      const ImVec2 from = cell_position(frame.state, row, cells->first);
      const ImVec2 to = cell_position(frame.state, row, cells->second);
      list->AddRectFilled(from, ImVec2(to.x, to.y + frame.state.geometry.cell.y), colour);
    }
  }
}

// Until the renderer made the cache's texture there is nothing to draw glyphs from; asking for
// them still has them rasterised for the next frame.
bool has_ink(const Frame& frame) { return frame.glyphs.texture() != nullptr; }

void put_glyph(ImDrawList* list, const GlyphQuad& quad, ImVec2 cell, ImU32 colour) {
  // Whole pixels keep the glyph's texels in line with the screen, so the text does not blur.
  const ImVec2 from(std::floor(cell.x + quad.offset.x), std::floor(cell.y + quad.offset.y));
  // Six indices and four vertices are exactly what the one rectangle below writes; the two calls
  // must stay matched.
  list->PrimReserve(6, 4);
  // The vertex colour multiplies the texture, so white leaves a glyph with colours of its own
  // unchanged, while the others are tinted.
  list->PrimRectUV(from, ImVec2(from.x + quad.size.x, from.y + quad.size.y), quad.uv0, quad.uv1,
                   quad.colour ? IM_COL32_WHITE : colour);
}

// Walks the sections along the bytes of a row.
class Colours {
 public:
  // A binary search finds the first section that ends after the byte, which needs the sections in
  // ascending order. They are held by reference and must outlive this object.
  Colours(const std::vector<Section>& sections, std::size_t byte, ImU32 plain)
      : sections_(sections), plain_(plain) {
    next_ = static_cast<std::size_t>(
        std::partition_point(sections.begin(), sections.end(),
                             [byte](const Section& section) { return section.end <= byte; }) -
        sections.begin());
  }
  // The index only moves forward, so bytes must be asked for in rising order. A byte in a gap
  // between sections, or after the last one, gets the plain colour.
  ImU32 at(std::size_t byte) {
    while (next_ < sections_.size() && sections_[next_].end <= byte) {
      ++next_;
    }
    return next_ < sections_.size() && sections_[next_].begin <= byte ? sections_[next_].colour
                                                                      : plain_;
  }

 private:
  const std::vector<Section>& sections_;
  ImU32 plain_;
  std::size_t next_ = 0;
};

// Text on the drawn selection takes the colour set for it, where one is set.
struct Selected {
  // Left at zero, both ends form an empty range that no position falls into, so the section
  // colours apply everywhere.
  std::size_t begin = 0;
  std::size_t end = 0;
  ImU32 colour = 0;
};

// Draws the glyphs of a row that are in view; returns the row's width in cells, estimated
// from its bytes past the view.
std::size_t draw_row(Frame& frame, ImDrawList* list, std::uint64_t row,
                     const std::vector<Section>& sections, const Selected& selected) {
  const State& state = frame.state;
  const RowSpan span = row_span(state, frame.text, row);
  const auto first = static_cast<int>(
      std::min<std::size_t>(state.first_column, static_cast<std::size_t>(INT32_MAX / 2)));
  const int last = first + state.geometry.visible_columns + 1;
  Colours colours(sections, span.begin_byte, state.text_colour);
  const bool ink = has_ink(frame);
  const Mark row_start{span.line, span.begin, span.begin_byte, 0};
  const Mark start = walk_start(state, row_start, static_cast<std::size_t>(first), true);
  Reader reader(frame.text);
  std::size_t byte = start.byte;
  std::size_t position = start.position;
  int column = start.column;
  bool marked = false;
  while (byte < span.end_byte && column < last) {
    const std::size_t at = byte;
    const char32_t c = reader.decode(byte);
    const int width = char_columns(c, column, state.wraps.metrics());
    if (!marked && column + width > first) {
      // Where the view begins: the next frame starts its walk here.
      remember(state, 1, start, Mark{span.line, position, at, column});
      marked = true;
    }
    if (column + width > first && c != ' ' && c != '\t') {
      const GlyphQuad* quad = frame.glyphs.glyph(c);
      if (quad != nullptr && ink) {
        const bool on_selection = position >= selected.begin && position < selected.end;
        put_glyph(list, *quad, cell_position(state, row, column),
                  on_selection ? selected.colour : colours.at(at));
      }
    }
    column += width;
    ++position;
  }
  return static_cast<std::size_t>(column) + (span.end_byte - byte);
}

void draw_text(Frame& frame, ImDrawList* list, Rows rows, bool focused) {
  State& state = frame.state;
  const RowSpan top = row_span(state, frame.text, rows.first);
  // The test keeps the unsigned subtraction from wrapping when there are no rows.
  const RowSpan bottom = row_span(state, frame.text, rows.end > 0 ? rows.end - 1 : 0);
  // A single request covers the rows in view. The reference points into the cache, so it holds
  // only until sections_for next fills it.
  const auto& sections = sections_for(frame, top.begin_byte, bottom.end_byte);
  list->PushTextureID(frame.glyphs.texture());
  Selected selected;
  selected.colour = selected_text_colour();
  // The selection shows only while the field has the focus, and so does its text colour.
  if (focused && selected.colour != 0) {
    selected.begin = state.selection.min();
    selected.end = state.selection.max();
  }
  std::size_t widest = 0;
  for (std::uint64_t row = rows.first; row < rows.end; ++row) {
    widest = std::max(widest, draw_row(frame, list, row, sections, selected));
  }
  list->PopTextureID();
  // Only the rows in view are measured, but the width never falls below the right edge of the
  // view: first column 20 with 80 visible gives 100 even if the widest row has 60. The next
  // measure decides on the horizontal bar from it.
  state.content_columns = std::max(widest, state.first_column + state.geometry.visible_columns);
}

// Text being composed in an input method shows at the caret, underlined, over the text.
void draw_composition(Frame& frame, ImDrawList* list, const ImRect& caret) {
  const std::string_view composed = frame.state.composition;
  const ImVec2 cell = frame.state.geometry.cell;
  int columns = 0;
  // A first pass finds the width, since the background must be down before the glyphs of the
  // second pass are drawn over it. Decoding advances the byte in both loops.
  for (std::size_t byte = 0; byte < composed.size();) {
    columns += char_columns(utf8::decode(composed, byte), columns, frame.state.wraps.metrics());
  }
  const ImVec2 end(caret.Min.x + static_cast<float>(columns) * cell.x, caret.Max.y);
  // Hides the text that lies under the composed characters, which are not part of it yet.
  list->AddRectFilled(caret.Min, end, ImGui::GetColorU32(ImGuiCol_FrameBg));
  list->PushTextureID(frame.glyphs.texture());
  int column = 0;
  for (std::size_t byte = 0; byte < composed.size();) {
    const char32_t c = utf8::decode(composed, byte);
    const GlyphQuad* quad = c != ' ' && c != '\t' ? frame.glyphs.glyph(c) : nullptr;
    if (quad != nullptr && has_ink(frame)) {
      const ImVec2 at(caret.Min.x + static_cast<float>(column) * cell.x, caret.Min.y);
      put_glyph(list, *quad, at, frame.state.text_colour);
    }
    column += char_columns(c, column, frame.state.wraps.metrics());
  }
  list->PopTextureID();
  list->AddLine(ImVec2(caret.Min.x, end.y - 1), ImVec2(end.x, end.y - 1), frame.state.text_colour);
}

// The caret's rectangle is taken by value, so moving it past the composed text leaves the one in
// the result unchanged.
void draw_caret(Frame& frame, ImDrawList* list, ImRect caret) {
  if (!frame.state.composition.empty()) {
    draw_composition(frame, list, caret);
    caret.Min.x += static_cast<float>(utf8::count_chars(frame.state.composition)) *
                   frame.state.geometry.cell.x;
  }
  const float blink = frame.state.blink;
  // At 1.0 s the caret is off, being past 0.8; at 1.3 s the remainder is 0.1 and it is on again.
  // At or below zero, from the timeout on, or with blinking switched off, it shows steadily.
  const bool on = !ImGui::GetIO().ConfigInputTextCursorBlink || blink <= 0 ||
                  blink >= blink_timeout || std::fmod(blink, blink_period) <= blink_on;
  if (on) {
    const float x = std::floor(caret.Min.x) + 0.5F;
    list->AddLine(ImVec2(x, caret.Min.y), ImVec2(x, caret.Max.y), frame.state.text_colour);
  }
}

void draw_bar(const State& state, ImDrawList* list, ImGuiAxis axis) {
  const bool vertical = axis == ImGuiAxis_Y;
  const ImRect& track = vertical ? state.geometry.vertical_track : state.geometry.horizontal_track;
  // A held thumb keeps its active colour even when the pointer slips off it, because the drag is
  // tested before the hovering.
  const bool held = state.drag == (vertical ? Drag::VerticalBar : Drag::HorizontalBar);
  const ImRect thumb = thumb_rect(state, axis);
  const bool over = thumb.Contains(ImGui::GetIO().MousePos);
  list->AddRectFilled(track.Min, track.Max, ImGui::GetColorU32(ImGuiCol_ScrollbarBg));
  const ImGuiCol colour = held   ? ImGuiCol_ScrollbarGrabActive
                          : over ? ImGuiCol_ScrollbarGrabHovered
                                 : ImGuiCol_ScrollbarGrab;
  // The thumb is narrowed by 2 pixels on either side across the bar, and keeps its full length
  // along it.
  const float inset_x = vertical ? 2.0F : 0.0F;
  const float inset_y = vertical ? 0.0F : 2.0F;
  list->AddRectFilled(ImVec2(thumb.Min.x + inset_x, thumb.Min.y + inset_y),
                      ImVec2(thumb.Max.x - inset_x, thumb.Max.y - inset_y),
                      ImGui::GetColorU32(colour), ImGui::GetStyle().ScrollbarRounding);
}

}  // namespace

const std::vector<Section>& sections_for(Frame& frame, std::size_t begin_byte,
                                         std::size_t end_byte) {
  State& state = frame.state;
  SectionCache& cache = state.sections;
  if (cache.valid && cache.serial == state.serial && cache.begin <= begin_byte &&
      end_byte <= cache.end) {
    return cache.sections;
  }
  // A screenful above and below as well, so that scrolling a little asks nothing.
  const LineIndex& lines = state.lines;
  const std::size_t first = lines.line_of_byte(begin_byte);
  const std::size_t last = lines.line_of_byte(end_byte);
  const std::size_t margin = last - first + 1;
  const std::size_t from = first > margin ? first - margin : 0;
  const std::size_t to = std::min(lines.lines() - 1, last + margin);
  cache = SectionCache{true, state.serial, lines.start_byte(from), lines.end_byte(to), {}};
  if (frame.options.layouter) {
    const Edit* edit = frame.result.edit ? &*frame.result.edit : nullptr;
    cache.sections = frame.options.layouter(
        LayoutRequest{&frame.text, frame.options.version, edit, cache.begin, cache.end});
  }
  return cache.sections;
}

// Paints from back to front: background, selection, text, caret. The first three of the text's
// layers are clipped to the text area; the scroll bars lie outside it and so come after the clip
// is lifted.
void draw(Frame& frame, bool focused) {
  State& state = frame.state;
  const Geometry& geometry = state.geometry;
  ImDrawList* list = ImGui::GetWindowDrawList();
  ImGui::RenderFrame(geometry.frame.Min, geometry.frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg),
                     true, ImGui::GetStyle().FrameRounding);
  const Rows rows = rows_in_view(state);
  list->PushClipRect(geometry.text_area.Min, geometry.text_area.Max, true);
  if (focused) {
    draw_selection(frame, list, rows);
  }
  draw_text(frame, list, rows, focused);
  if (focused) {
    draw_caret(frame, list, frame.result.caret);
  }
  list->PopClipRect();
  if (geometry.vertical_bar) {
    draw_bar(state, list, ImGuiAxis_Y);
  }
  if (geometry.horizontal_bar) {
    draw_bar(state, list, ImGuiAxis_X);
  }
}

}  // namespace toolkit::text_field::detail
