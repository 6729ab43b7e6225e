// Pointer input, scroll bars and scrolling of the code text field.
#include <algorithm>
#include <cmath>

#include "text_field_internal.h"
#include "toolkit/clipboard.h"

namespace toolkit::text_field::detail {

namespace {

// How many rows or columns one notch of the wheel scrolls.
constexpr float wheel_step = 3;

float along(ImVec2 point, ImGuiAxis axis) { return axis == ImGuiAxis_Y ? point.y : point.x; }

// A snapshot in the units of its axis, rows for the vertical bar and columns for the horizontal
// one, so the functions below share one set of formulas. It is built anew by bar_of and does not
// follow later changes of the state.
struct Bar {
  ImRect track;
  ImGuiAxis axis;
  double first;
  double total;
  double visible;
};

Bar bar_of(const State& state, ImGuiAxis axis) {
  const Geometry& geometry = state.geometry;
  if (axis == ImGuiAxis_Y) {
    return Bar{geometry.vertical_track, axis, static_cast<double>(state.first_row),
               static_cast<double>(state.wraps.rows()), static_cast<double>(geometry.visible_rows)};
  }
  return Bar{geometry.horizontal_track, axis, static_cast<double>(state.first_column),
             static_cast<double>(state.content_columns),
             static_cast<double>(geometry.visible_columns)};
}

float track_length(const Bar& bar) {
  return bar.axis == ImGuiAxis_Y ? bar.track.GetHeight() : bar.track.GetWidth();
}

// The thumb takes the visible share of the track but is at least GrabMinSize long. The outer min
// comes last, so in a track shorter than GrabMinSize the thumb fills the track instead of sticking
// out.
float thumb_length(const Bar& bar) {
  const float length = track_length(bar);
  // An empty total counts as fully visible, which also avoids dividing by zero.
  const float share = bar.total > 0 ? static_cast<float>(bar.visible / bar.total) : 1.0F;
  return std::min(length, std::max(length * share, ImGui::GetStyle().GrabMinSize));
}

// The largest useful first row or column. It is kept at 1 or more because thumb_rect divides by it
// even when everything fits.
double scroll_range(const Bar& bar) { return std::max(1.0, bar.total - bar.visible); }

void set_first(State& state, ImGuiAxis axis, double first) {
  // Negative values become 0 before the cast, since a negative double has no defined unsigned
  // value. The upper end is not bounded here.
  const auto value = static_cast<std::uint64_t>(std::max(0.0, std::round(first)));
  if (axis == ImGuiAxis_Y) {
    state.first_row = value;
  } else {
    state.first_column = static_cast<std::size_t>(value);
  }
}

// The inverse of thumb_rect. With a track of 200, a total of 1000 and 250 visible, the thumb is 50
// long and 150 is free. A pointer 85 into the track that grabbed the thumb 10 from its start gives
// an offset of 75, a fraction of 0.5 and a first row of 375.
void drag_bar(State& state, ImGuiAxis axis, ImVec2 pointer) {
  const Bar bar = bar_of(state, axis);
  const float free = track_length(bar) - thumb_length(bar);
  const float offset = along(pointer, axis) - state.drag_grab - along(bar.track.Min, axis);
  // A thumb that fills the track has nowhere to go, so the view goes to the start.
  const double fraction = free > 0 ? std::clamp(offset / free, 0.0F, 1.0F) : 0.0;
  set_first(state, axis, fraction * scroll_range(bar));
}

// A press on a bar grabs its thumb where it was pressed; a press beside the thumb brings the
// thumb's middle under the pointer first.
void press_bar(State& state, ImGuiAxis axis, ImVec2 pointer) {
  const ImRect thumb = thumb_rect(state, axis);
  const float at = along(pointer, axis);
  const float start = along(thumb.Min, axis);
  const float length = along(thumb.Max, axis) - start;
  const bool on_thumb = at >= start && at < start + length;
  state.drag_grab = on_thumb ? at - start : length / 2;
  state.drag = axis == ImGuiAxis_Y ? Drag::VerticalBar : Drag::HorizontalBar;
  // The drag is applied at once, so a press beside the thumb scrolls without waiting for a
  // movement. drag_grab has to be set by now, because drag_bar subtracts it.
  drag_bar(state, axis, pointer);
}

void press_text(Frame& frame, ImVec2 pointer, int count, bool shift) {
  State& state = frame.state;
  const std::size_t position = position_at_point(state, frame.text, pointer);
  // Repeated clicks cycle through characters, words and lines: a count of 3 selects a line and a
  // count of 4 starts again with a plain caret. A count of 0 is treated as 1.
  switch ((std::max(count, 1) - 1) % 3) {
    case 0:
      state.selection.caret = position;
      // With Shift the old anchor stays, so the selection reaches from there to the pointer.
      if (!shift) {
        state.selection.anchor = position;
      }
      state.drag = Drag::Chars;
      break;
    case 1:
      // The first word is remembered because extend_units needs it for as long as the drag lasts.
      state.drag_origin = word_at(frame, position);
      state.selection = state.drag_origin;
      state.drag = Drag::Words;
      break;
    default:
      state.drag_origin = line_at(frame, position);
      state.selection = state.drag_origin;
      state.drag = Drag::Lines;
      break;
  }
  state.goal_column.reset();
  state.composition.clear();
  state.blink = -0.3F;
  frame.result.clicked = true;
}

// Dragging past the text area scrolls one row or column a frame; a single-line field only
// sideways.
void scroll_towards(State& state, ImVec2 pointer, bool single_line) {
  const ImRect& area = state.geometry.text_area;
  if (!single_line && pointer.y < area.Min.y && state.first_row > 0) {
    --state.first_row;
  } else if (!single_line && pointer.y > area.Max.y) {
    // This may step past the last page; continue_drag calls clamp_scroll straight afterwards to
    // bring the row back.
    ++state.first_row;
  }
  // Wrapped text does not scroll sideways, and clamp_scroll would put the column back to 0.
  if (state.wraps.metrics().wrap_columns > 0) {
    return;
  }
  if (pointer.x < area.Min.x && state.first_column > 0) {
    --state.first_column;
  } else if (pointer.x > area.Max.x) {
    ++state.first_column;
  }
}

// Extends a selection made by whole words or lines so that it keeps the first unit.
void extend_units(State& state, Selection unit) {
  const Selection& origin = state.drag_origin;
  // The first value is the end that follows the pointer. With an origin of 10 to 15, a unit of 3
  // to 6 gives 3 and 15, and a unit of 20 to 24 gives 24 and 10. The origin stays fully selected
  // either way.
  if (unit.min() < origin.min()) {
    state.selection = Selection{unit.min(), origin.max()};
  } else {
    state.selection = Selection{std::max(unit.max(), origin.max()), origin.min()};
  }
}

// Runs in each frame of a drag, also when the pointer rests, so holding it outside the text area
// keeps scrolling.
void continue_drag(Frame& frame, ImVec2 pointer) {
  State& state = frame.state;
  if (state.drag == Drag::VerticalBar || state.drag == Drag::HorizontalBar) {
    drag_bar(state, state.drag == Drag::VerticalBar ? ImGuiAxis_Y : ImGuiAxis_X, pointer);
    return;
  }
  scroll_towards(state, pointer, frame.options.single_line);
  // The scroll position must be final before the lookup below, because position_at_point counts
  // from first_row and first_column.
  clamp_scroll(state);
  const std::size_t position = position_at_point(state, frame.text, pointer);
  if (state.drag == Drag::Chars) {
    state.selection.caret = position;
  } else if (state.drag == Drag::Words) {
    extend_units(state, word_at(frame, position));
  } else {
    extend_units(state, line_at(frame, position));
  }
}

void paste_primary(Frame& frame, ImVec2 pointer) {
  const PrimarySelection* primary = frame.options.primary;
  // Both a missing provider and an empty callback mean there is nothing to paste from.
  if (primary == nullptr || !primary->get) {
    return;
  }
  State& state = frame.state;
  const std::size_t position = position_at_point(state, frame.text, pointer);
  // The selection is emptied at the pointer before the insertion, so what was selected earlier is
  // not what insert works on.
  state.selection = Selection{position, position};
  // Another program's selection may hold bytes that are no UTF-8; the text stays valid.
  insert(frame, base::utf8::lossy(primary->get()));
  state.goal_column.reset();
  state.blink = -0.3F;
}

void scroll_by_wheel(Frame& frame) {
  const ImGuiIO& io = ImGui::GetIO();
  State& state = frame.state;
  const bool wraps = state.wraps.metrics().wrap_columns > 0;
  // Both wheels count positive towards the start; Shift turns the vertical one sideways.
  const bool turned = !wraps && io.KeyShift && io.MouseWheelH == 0;
  const float sideways = wraps ? 0 : turned ? io.MouseWheel : io.MouseWheelH;
  const float down = turned ? 0 : -io.MouseWheel;
  // Fractions of a row are carried over between frames. Two movements of 0.25 each add 0.75 rows:
  // the first scrolls nothing, the second reaches 1.5, scrolls one row and keeps 0.5. Truncating
  // towards zero makes this work alike in both directions.
  state.wheel_rows += down * wheel_step;
  const float whole = std::trunc(state.wheel_rows);
  state.wheel_rows -= whole;
  set_first(state, ImGuiAxis_Y, static_cast<double>(state.first_row) + whole);
  // Without sideways movement the column is left alone, even if it lies beyond the limit computed
  // below.
  if (sideways != 0) {
    const double most =
        std::max(0.0, static_cast<double>(state.content_columns) - state.geometry.visible_columns);
    const double first = static_cast<double>(state.first_column) - sideways * wheel_step;
    set_first(state, ImGuiAxis_X, std::min(first, std::max(most, 0.0)));
  }
}

}  // namespace

// Drawing and hit testing need the same rectangle as drag_bar assumes: with 150 free and a range
// of 750, a first row of 375 puts the thumb 75 into the track.
ImRect thumb_rect(const State& state, ImGuiAxis axis) {
  const Bar bar = bar_of(state, axis);
  const float length = thumb_length(bar);
  const float free = track_length(bar) - length;
  // The fraction is capped at 1 so that a first column beyond the content still leaves the thumb
  // inside its track.
  const auto offset = static_cast<float>(free * std::min(1.0, bar.first / scroll_range(bar)));
  ImRect thumb = bar.track;
  if (axis == ImGuiAxis_Y) {
    thumb.Min.y += offset;
    thumb.Max.y = thumb.Min.y + length;
  } else {
    thumb.Min.x += offset;
    thumb.Max.x = thumb.Min.x + length;
  }
  return thumb;
}

std::size_t position_at_point(const State& state, const textbuf::Text& text, ImVec2 point) {
  const Geometry& geometry = state.geometry;
  const double rows_down = std::floor((point.y - geometry.text_area.Min.y) / geometry.cell.y);
  const double last = static_cast<double>(state.wraps.rows() - 1);
  const double row = std::clamp(static_cast<double>(state.first_row) + rows_down, 0.0, last);
  const double column = std::max(0.0, (point.x - geometry.text_area.Min.x) / geometry.cell.x +
                                          static_cast<double>(state.first_column));
  return position_in_row(state, text, static_cast<std::uint64_t>(row), column);
}

bool handle_pointer(Frame& frame, bool hovered) {
  const ImGuiIO& io = ImGui::GetIO();
  State& state = frame.state;
  const Geometry& geometry = state.geometry;
  const ImVec2 pointer = io.MousePos;
  bool focus = false;
  if (hovered && io.MouseClicked[0]) {
    // The tracks are tested before the text, so a press on a visible bar does not move the caret.
    if (geometry.vertical_bar && geometry.vertical_track.Contains(pointer)) {
      press_bar(state, ImGuiAxis_Y, pointer);
    } else if (geometry.horizontal_bar && geometry.horizontal_track.Contains(pointer)) {
      press_bar(state, ImGuiAxis_X, pointer);
    } else {
      press_text(frame, pointer, io.MouseClickedCount[0], io.KeyShift);
    }
    focus = true;
  }
  if (hovered && io.MouseClicked[2]) {
    paste_primary(frame, pointer);
    focus = true;
  }
  // The pointer may have moved in the frame the button went up: the drag ends there.
  if (state.drag != Drag::None) {
    // Hovering is not required here: a drag goes on after the pointer has left the field.
    continue_drag(frame, pointer);
    if (!io.MouseDown[0]) {
      state.drag = Drag::None;
    }
  }
  const bool wheel = io.MouseWheel != 0 || io.MouseWheelH != 0;
  // The wheel is left alone while Ctrl is held and in single-line fields.
  if (hovered && wheel && !io.KeyCtrl && !frame.options.single_line) {
    scroll_by_wheel(frame);
  }
  return focus;
}

void reveal(State& state, const textbuf::Text& text, std::size_t position, bool centre) {
  const Place place = place_of(state, text, position);
  const auto rows = static_cast<std::uint64_t>(state.geometry.visible_rows);
  if (centre) {
    state.first_row = place.row > rows / 2 ? place.row - rows / 2 : 0;
  } else if (place.row < state.first_row) {
    state.first_row = place.row;
  } else if (place.row >= state.first_row + rows) {
    state.first_row = place.row - rows + 1;
  }
  const auto column = static_cast<std::size_t>(place.column);
  const auto columns = static_cast<std::size_t>(state.geometry.visible_columns);
  if (column < state.first_column) {
    state.first_column = column;
  } else if (column >= state.first_column + columns) {
    state.first_column = column - columns + 1;
  }
}

void clamp_scroll(State& state) {
  const std::uint64_t rows = state.wraps.rows();
  const auto visible = static_cast<std::uint64_t>(state.geometry.visible_rows);
  // The last page stays filled, and a text shorter than the view starts at row 0. Comparing first
  // avoids an unsigned underflow.
  state.first_row = std::min(state.first_row, rows > visible ? rows - visible : 0);
  if (state.wraps.metrics().wrap_columns > 0) {
    state.first_column = 0;
  }
}

}  // namespace toolkit::text_field::detail
