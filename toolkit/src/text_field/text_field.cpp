// The code text field's frame (identifier, size, behaviour, drawing) and its stored state.
#include "toolkit/text_field.h"

#include <SDL_clipboard.h>
#include <SDL_stdinc.h>

#include <algorithm>
#include <cmath>

#include "text_field_internal.h"
#include "toolkit/clipboard.h"
#include "toolkit/memory.h"

namespace toolkit::text_field {

using detail::Frame;
using detail::Geometry;
using detail::State;

namespace {

// The lower bound of one pixel keeps measure's divisions by the cell size finite when the glyphs
// report a size of zero.
ImVec2 cell_of(const Glyphs& glyphs) {
  const ImVec2 cell = glyphs.cell();
  return ImVec2(std::max(cell.x, 1.0F), std::max(cell.y, 1.0F));
}

// The field's rectangle, the text area inside its margins and scroll bars, and how many rows
// and columns the text area holds.
Geometry measure(const State& state, const Options& options, ImVec2 cell, ImVec2 position) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 pad = style.FramePadding;
  const ImVec2 available = ImGui::GetContentRegionAvail();
  // A fixed row count decides the height by itself and leaves out the scroll bars; without one the
  // field takes the height asked for or the room available.
  const std::optional<int> rows = detail::fixed_rows(options);
  const float fixed_height = static_cast<float>(rows.value_or(1)) * cell.y + 2 * pad.y;
  ImVec2 size = ImGui::CalcItemSize(options.size, available.x, rows ? fixed_height : available.y);
  const bool bars = !rows;
  const float bar = bars ? style.ScrollbarSize : 0;
  // There is room for at least two cells beside the margins and the bar. With cells 8 wide,
  // padding 4 and a bar of 14, the least width is 16 + 8 + 14 = 38.
  size.x = std::max(size.x, 2 * cell.x + 2 * pad.x + bar);
  size.y = rows ? fixed_height : std::max(size.y, cell.y + 2 * pad.y + bar);
  Geometry geometry;
  geometry.cell = cell;
  geometry.frame = ImRect(position, ImVec2(position.x + size.x, position.y + size.y));
  const float right = geometry.frame.Max.x - bar;
  geometry.text_area.Min = ImVec2(position.x + pad.x, position.y + pad.y);
  geometry.text_area.Max.x = right - pad.x;
  // Only whole columns count: a text area 100 wide with cells of 8 holds 12. At least one is
  // reported even when none fits.
  geometry.visible_columns = std::max(1, static_cast<int>(geometry.text_area.GetWidth() / cell.x));
  // The content width comes from the last draw_text, so the bar follows a change of the text one
  // frame later. It also stays while the view is scrolled right, so there is a way back.
  geometry.horizontal_bar =
      bars && !options.wrap &&
      (state.content_columns > static_cast<std::size_t>(geometry.visible_columns) ||
       state.first_column > 0);
  // The bar takes its height from the text area only now, since whether it shows depends on the
  // columns counted above.
  const float bottom = geometry.frame.Max.y - (geometry.horizontal_bar ? bar : 0);
  geometry.text_area.Max.y = bottom - pad.y;
  geometry.visible_rows = std::max(1, static_cast<int>(geometry.text_area.GetHeight() / cell.y));
  // Each track ends where the other one begins, so the two never overlap in the lower right
  // corner.
  geometry.vertical_track = ImRect(right, geometry.frame.Min.y, geometry.frame.Max.x, bottom);
  geometry.horizontal_track = ImRect(geometry.frame.Min.x, bottom, right, geometry.frame.Max.y);
  return geometry;
}

// Brings the state in line with this frame's text, version and glyphs.
void prepare(Frame& frame) {
  State& state = frame.state;
  if (frame.options.single_line && frame.text != state.single_line_text) {
    state.built = false;
  }
  state.wraps.use_glyphs(&frame.glyphs);
  detail::trim_row_cache(state);
  detail::sync(state, frame.text, frame.options.version);
  detail::measure_lines(state);
  const std::size_t chars = state.lines.chars();
  state.selection.caret = std::min(state.selection.caret, chars);
  state.selection.anchor = std::min(state.selection.anchor, chars);
  state.drag_origin.caret = std::min(state.drag_origin.caret, chars);
  state.drag_origin.anchor = std::min(state.drag_origin.anchor, chars);
  state.selection = detail::without_split_break(state.lines, state.selection);
  state.text_colour = frame.options.text_colour != 0 ? frame.options.text_colour
                                                     : ImGui::GetColorU32(ImGuiCol_Text);
}

// The active id is what interact and has_focus test; the focus id and the window are set along
// with it so that ImGui's own navigation agrees.
void take_focus(ImGuiID id, ImGuiWindow* window) {
  ImGui::SetActiveID(id, window);
  ImGui::SetFocusID(id, window);
  ImGui::FocusWindow(window);
}

// Runs before interact, so the pointer is matched against the scrolled view. The clamp comes last
// because it must hold for the requested place too, and for a text that has shrunk.
void scroll(Frame& frame) {
  State& state = frame.state;
  if (state.scroll_request) {
    detail::reveal(state, frame.text, state.scroll_request->position, state.scroll_request->centre);
    state.scroll_request.reset();
  }
  detail::clamp_scroll(state);
}

// The host clears ConfigInputTextCursorBlink while its window lacks the keyboard focus; the
// caret then shows steadily, and blinks anew when the focus comes back.
void advance_blink(State& state, const ImGuiIO& io) {
  const bool window_focused = io.ConfigInputTextCursorBlink;
  if (window_focused && !state.window_focused) {
    // The caret shows while the time is at or below zero, so starting at -0.3 keeps it on for 0.3
    // s more before the first period: 1.1 s in all until it first goes off.
    state.blink = -0.3F;
  }
  state.window_focused = window_focused;
  // Held at the timeout, where the caret shows, so the frames after it draw the same.
  state.blink = std::min(state.blink + io.DeltaTime, detail::blink_timeout);
}

// Pointer, focus and keys; true when the field has keyboard focus afterwards.
bool interact(Frame& frame, ImGuiID id, ImGuiWindow* window) {
  ImGuiContext& context = *GImGui;
  const ImGuiIO& io = context.IO;
  State& state = frame.state;
  // Read before a requested focus is taken, so that focus gained by request restarts the blink
  // just as a click does.
  const bool had_focus = context.ActiveId == id;
  if (state.want_focus) {
    // Cleared at once, so one request takes the focus once and does not win it back on later
    // frames.
    state.want_focus = false;
    take_focus(id, window);
  }
  const bool hovered = ImGui::ItemHoverable(state.geometry.frame, id);
  if (hovered) {
    // A single-line field leaves the wheel to the window around it, as ImGui's fields do.
    if (!frame.options.single_line) {
      ImGui::SetItemUsingMouseWheel();
    }
    if (state.geometry.text_area.Contains(io.MousePos)) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
    }
  }
  // A press the field accepts takes the focus. A left click elsewhere gives it up, but only if
  // this field holds it, so another item's focus is left alone.
  if (detail::handle_pointer(frame, hovered)) {
    take_focus(id, window);
  } else if (context.ActiveId == id && io.MouseClicked[0] && !hovered) {
    ImGui::ClearActiveID();
  }
  const bool focused = context.ActiveId == id;
  if (focused && !had_focus) {
    state.blink = -0.3F;
  }
  if (focused) {
    // ImGui drops an active id that no item keeps alive during a frame, so this is repeated for as
    // long as the focus lasts.
    ImGui::KeepAliveID(id);
    // Other items may take the focus by a click, as they can from ImGui's own fields.
    context.ActiveIdAllowOverlap = !io.MouseDown[0];
    context.WantTextInputNextFrame = 1;
    advance_blink(state, io);
    detail::handle_keys(frame);
  } else {
    // Losing the focus discards unfinished input method text and ends a drag over the text. A drag
    // of a scroll bar goes on, as it does not depend on the focus.
    state.composition.clear();
    const bool on_bar =
        state.drag == detail::Drag::VerticalBar || state.drag == detail::Drag::HorizontalBar;
    state.drag = on_bar ? state.drag : detail::Drag::None;
  }
  frame.result.hovered = hovered;
  return focused;
}

// Waits until the drag is over and skips a selection already offered, so selecting with the mouse
// makes one offer instead of one for each frame.
void offer_primary(Frame& frame) {
  State& state = frame.state;
  const PrimarySelection* primary = frame.options.primary;
  if (primary == nullptr || !primary->set || state.drag != detail::Drag::None ||
      state.selection.empty() || state.offered_primary == state.selection) {
    return;
  }
  primary->set(detail::selected_text(frame));
  state.offered_primary = state.selection;
}

void finish(Frame& frame, bool focused) {
  State& state = frame.state;
  Result& result = frame.result;
  // Pasted text may end in a carriage return just before a line feed.
  state.selection = detail::without_split_break(state.lines, state.selection);
  if (state.follow_caret) {
    state.follow_caret = false;
    detail::reveal(state, frame.text, state.selection.caret, false);
  }
  detail::clamp_scroll(state);
  Geometry& geometry = state.geometry;
  geometry.vertical_bar = !detail::fixed_rows(frame.options) &&
                          state.wraps.rows() > static_cast<std::uint64_t>(geometry.visible_rows);
  result.changed = frame.edited;
  result.edit = detail::frame_edit(frame);
  result.selection = state.selection;
  result.focused = focused;
  result.frame = geometry.frame;
  result.text_area = geometry.text_area;
  result.laid_out = LaidOut(&state);
  result.caret = result.laid_out.screen_rect(state.selection.caret);
  if (frame.options.single_line) {
    state.single_line_text = frame.text;
  }
  if (focused) {
    GImGui->PlatformImePos = ImVec2(result.caret.Min.x - 1, result.caret.Min.y);
    offer_primary(frame);
  }
}

}  // namespace

Result show(ImGuiID id, textbuf::Text& text, Glyphs& glyphs, const Options& options) {
  Result result;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) {
    return result;
  }
  State& state = memory::slot<State>(id);
  Frame frame{state, text, glyphs, options, result};
  prepare(frame);
  state.geometry = measure(state, options, cell_of(glyphs), window->DC.CursorPos);
  ImGui::ItemSize(state.geometry.frame);
  const bool shown = ImGui::ItemAdd(state.geometry.frame, id);
  const int wrap_columns =
      options.wrap && !options.single_line ? state.geometry.visible_columns : 0;
  detail::set_metrics(state, RowMetrics{wrap_columns, options.tab_size, &glyphs});
  state.geometry.vertical_bar =
      !detail::fixed_rows(options) &&
      state.wraps.rows() > static_cast<std::uint64_t>(state.geometry.visible_rows);
  // A field scrolled out of its window still takes keys while it has the focus.
  bool focused = false;
  if (shown || GImGui->ActiveId == id) {
    scroll(frame);
    focused = interact(frame, id, window);
  }
  finish(frame, focused);
  if (shown) {
    detail::draw(frame, focused);
  }
  return result;
}

namespace {

// The length of the common beginning of `rope` and `text`, compared run by run.
std::size_t common_start(const textbuf::Text& rope, std::string_view text) {
  std::size_t same = 0;
  for (const std::string_view run : rope.runs()) {
    const std::size_t n = std::min(run.size(), text.size() - same);
    if (run.substr(0, n) != text.substr(same, n)) {
      const auto at = std::mismatch(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(n),
                                    text.begin() + static_cast<std::ptrdiff_t>(same));
      return same + static_cast<std::size_t>(at.first - run.begin());
    }
    same += n;
    if (n < run.size()) {
      break;
    }
  }
  return same;
}

// The length of the common end of `rope` and `text` that leaves their first `start` bytes out,
// compared run by run from the front, keeping the last difference seen.
std::size_t common_end(const textbuf::Text& rope, std::string_view text, std::size_t start) {
  const std::size_t limit = std::min(rope.size(), text.size()) - start;
  const std::size_t from = rope.size() - limit;
  const std::size_t shift = text.size() - limit;
  std::size_t differs_until = from;
  std::size_t at = from;
  for (const std::string_view run : rope.runs({from, rope.size()})) {
    const std::string_view other = text.substr(shift + at - from, run.size());
    if (run != other) {
      std::size_t last = run.size();
      while (run[last - 1] == other[last - 1]) {
        --last;
      }
      differs_until = at + last;
    }
    at += run.size();
  }
  return rope.size() - differs_until;
}

// Makes `rope` read as `text`, replacing only what lies between their common beginning and end.
void patch(textbuf::Text& rope, std::string_view text) {
  if (rope.empty()) {
    rope = textbuf::Text(text);
    return;
  }
  const std::size_t start = common_start(rope, text);
  if (start == rope.size() && start == text.size()) {
    return;
  }
  const std::size_t end = common_end(rope, text, start);
  rope.replace({start, rope.size() - end}, text.substr(start, text.size() - end - start));
}

}  // namespace

Result show(ImGuiID id, std::string& text, Glyphs& glyphs, const Options& options) {
  // The rope shown last time stands for the string while the field would take the string to
  // be the same text (see `Options::version`); otherwise it is patched where the two differ.
  State& state = memory::slot<State>(id);
  textbuf::Text& rope = state.string_rope;
  const bool same =
      state.built && rope.same_root(state.lines.text()) && rope.size() == text.size() &&
      (options.version == state.version || state.adopt_next_version) && !options.single_line;
  if (!same) {
    patch(rope, text);
  }
  const textbuf::Text before = rope;
  Result result = show(id, rope, glyphs, options);
  if (result.changed && result.edit) {
    textbuf::apply(text, textbuf::to_bytes(before, *result.edit));
  } else if (result.changed) {
    text = rope.to_string();
  }
  return result;
}

// The screen position of row 0, column 0, which lies above or left of the text area once scrolled.
// With the area's top at 100, cells 16 high and first row 10, its y is 100 - 160 = -60. Adding it
// to what rect returns gives screen coordinates.
ImVec2 LaidOut::origin() const {
  if (state_ == nullptr) {
    return ImVec2();
  }
  const Geometry& geometry = state_->geometry;
  return ImVec2(
      geometry.text_area.Min.x - static_cast<float>(state_->first_column) * geometry.cell.x,
      geometry.text_area.Min.y - static_cast<float>(state_->first_row) * geometry.cell.y);
}

namespace {

// The place of a position and the cells its character takes (one at a line's end).
std::pair<detail::Place, int> cell_at(const State& state, std::size_t position) {
  const textbuf::Text& text = state.lines.text();
  position = std::min(position, state.lines.chars());
  const detail::Place place = detail::place_of(state, text, position);
  int width = 1;
  if (position < state.lines.chars()) {
    std::size_t byte = detail::byte_of(state, text, position);
    const char32_t c = detail::Reader(text).decode(byte);
    width = c == '\n' ? 1 : char_columns(c, place.column, state.wraps.metrics());
  }
  return {place, width};
}

}  // namespace

ImRect LaidOut::rect(std::size_t position) const {
  if (state_ == nullptr) {
    return ImRect();
  }
  const auto [place, width] = cell_at(*state_, position);
  const ImVec2 cell = state_->geometry.cell;
  const ImVec2 min(static_cast<float>(place.column) * cell.x,
                   static_cast<float>(place.row) * cell.y);
  return ImRect(min, ImVec2(min.x + static_cast<float>(width) * cell.x, min.y + cell.y));
}

ImRect LaidOut::screen_rect(std::size_t position) const {
  if (state_ == nullptr) {
    return ImRect();
  }
  const auto [place, width] = cell_at(*state_, position);
  const Geometry& geometry = state_->geometry;
  const double down = static_cast<double>(place.row) - static_cast<double>(state_->first_row);
  const double across =
      static_cast<double>(place.column) - static_cast<double>(state_->first_column);
  const ImVec2 min(geometry.text_area.Min.x + static_cast<float>(across * geometry.cell.x),
                   geometry.text_area.Min.y + static_cast<float>(down * geometry.cell.y));
  return ImRect(
      min, ImVec2(min.x + static_cast<float>(width) * geometry.cell.x, min.y + geometry.cell.y));
}

std::size_t LaidOut::position_at(ImVec2 point) const {
  return state_ == nullptr ? 0 : detail::position_at_point(*state_, state_->lines.text(), point);
}

// Looks the state up without making one, so an id with no stored state gives nothing instead of an
// empty selection.
std::optional<Selection> selection(ImGuiID id) {
  if (const State* state = memory::find<State>(id)) {
    return state->selection;
  }
  return std::nullopt;
}

void set_selection(ImGuiID id, Selection selection) {
  State& state = memory::slot<State>(id);
  // Setting the same selection again changes neither the scroll position nor the blink, so a
  // caller may do it every frame without pulling the view back to the caret.
  if (state.selection != selection) {
    state.selection = selection;
    state.goal_column.reset();
    state.follow_caret = true;
    state.blink = -0.3F;
  }
  state.drag = detail::Drag::None;
}

// ImGui's active id is 0 while no item is active, so without the first test an id of 0 would seem
// focused then.
bool has_focus(ImGuiID id) { return id != 0 && GImGui->ActiveId == id; }

// Only leaves a note in the state; interact takes the focus when the field is next shown.
void request_focus(ImGuiID id) { memory::slot<State>(id).want_focus = true; }

// Kept until the field next handles its scrolling, as the rows are known only then. A later
// request replaces one still waiting.
void scroll_to(ImGuiID id, std::size_t position, bool centre) {
  memory::slot<State>(id).scroll_request = detail::ScrollRequest{position, centre};
}

void note_edit(ImGuiID id, const textbuf::Text& text, const Edit& edit,
               std::optional<std::uint64_t> version) {
  State* state = memory::find<State>(id);
  if (state == nullptr || !state->built) {
    return;
  }
  // The index still describes the text before the edit, which finds the edit's bytes.
  const textbuf::Text& before = state->lines.text();
  bool fits = edit.start + edit.removed <= before.chars();
  std::size_t begin = 0;
  std::size_t end = 0;
  if (fits) {
    begin = before.byte_of_char(edit.start);
    end = before.byte_of_char(edit.start + edit.removed);
    fits = text.size() == before.size() - (end - begin) + edit.inserted.size() &&
           text.to_string({begin, begin + edit.inserted.size()}) == edit.inserted;
  }
  if (!fits) {
    state->built = false;  // not the edit it claims to be: rebuilt at the next frame
    return;
  }
  if (edit.removed == 0 && edit.inserted.empty()) {
    // Only the version changes: the layouter is asked again, and the rows stay.
    state->lines.adopt(text);
  } else {
    detail::drop_marks_after(*state, edit.start);
    std::optional<detail::LongLine> long_line =
        detail::long_line_before(*state, before, edit.start, edit.removed, edit.inserted);
    const LineChange change = state->lines.follow(text, {begin, end - begin, edit.inserted.size()});
    if (long_line && change.old_count == 1 && change.new_count == 1) {
      detail::follow_long_line_for_now(*state, std::move(*long_line));
    } else {
      detail::follow_lines_for_now(*state, change);
    }
    state->row_cache.clear();
  }
  ++state->serial;
  state->adopt_next_version = !version.has_value();
  state->version = version.value_or(state->version);
}

void note_edit(ImGuiID id, std::string_view text, const Edit& edit,
               std::optional<std::uint64_t> version) {
  State* state = memory::find<State>(id);
  if (state == nullptr || !state->built) {
    return;
  }
  // The rope the string overload showed takes the same edit, when it is the text the edit
  // was made in and the string reads as the edit says.
  if (state->string_rope.same_root(state->lines.text())) {
    textbuf::Text rope = state->string_rope;
    const textbuf::ByteEdit bytes = textbuf::to_bytes(rope, edit);
    if (rope.size() - bytes.removed + bytes.inserted.size() == text.size() &&
        text.substr(bytes.byte, bytes.inserted.size()) == bytes.inserted) {
      textbuf::apply(rope, bytes);
      state->string_rope = rope;
      note_edit(id, state->string_rope, edit, version);
      return;
    }
  }
  note_edit(id, textbuf::Text(text), edit, version);
}

// A LaidOut kept from an earlier show points at this state and must not be used afterwards.
void forget(ImGuiID id) { memory::remove<State>(id); }

namespace {

// A type of its own keeps this entry apart from field states in the store, which looks at the type
// as well as the id.
struct SelectedTextColour {
  ImU32 colour = 0;
};

ImGuiID selected_text_key() { return ImHashStr("toolkit::text_field::selected_text_colour"); }

}  // namespace

// Held in the current ImGui context and shared by its fields. Zero means unset, and draw_text then
// keeps the usual colours on the selection.
void set_selected_text_colour(ImU32 colour) {
  memory::slot<SelectedTextColour>(selected_text_key()).colour = colour;
}

ImU32 selected_text_colour() {
  const SelectedTextColour* stored = memory::find<SelectedTextColour>(selected_text_key());
  return stored != nullptr ? stored->colour : 0;
}

PrimarySelection sdl_primary_selection() {
  return PrimarySelection{[](const std::string& text) {
                            clipboard::offer_primary(text, [](const char* handed) {
                              SDL_SetPrimarySelectionText(handed);
                            });
                          },
                          [] {
                            char* text = SDL_GetPrimarySelectionText();
                            // The copy is taken before SDL's buffer is released, which has to be
                            // done with SDL_free.
                            std::string copy = clipboard::take_primary(text != nullptr ? text : "");
                            SDL_free(text);
                            return copy;
                          }};
}

}  // namespace toolkit::text_field
