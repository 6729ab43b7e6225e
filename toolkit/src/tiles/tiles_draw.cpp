// Drawing the tiles with ImGui: tab bars, panes, splitters, drag and drop, and
// the behaviour's defaults.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "toolkit/tiles.h"

namespace toolkit::tiles {

namespace {

constexpr float wheel_step = 40;    // points a tab bar scrolls per wheel notch
constexpr float splitter_grab = 3;  // points on each side of a gap that grab its splitter

// Hashes the tile's number into the ImGui id stack, so that a tab, pane or splitter keeps its id
// when tiles change order or the tree around them changes. Each call needs its own PopID.
void push_tile_id(TileId tile) {
  ImGui::PushID(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(tile.value)));
}

ImRect to_imrect(Rect rect) { return ImRect(rect.min, rect.max); }

}  // namespace

// AddLine shifts both ends by half a pixel itself; subtracting the same half here cancels that, so
// callers give the true centre line of the stroke. A width of zero or less draws nothing, which is
// how a behaviour turns a line off.
void draw_line(ImDrawList& list, ImVec2 from, ImVec2 to, Stroke stroke) {
  if (stroke.width > 0) {
    list.AddLine(ImVec2(from.x - 0.5F, from.y - 0.5F), ImVec2(to.x - 0.5F, to.y - 0.5F),
                 stroke.colour, stroke.width);
  }
}

// Scales each of the four bytes, alpha included, so a factor below 1 makes the colour both darker
// and more transparent. Adding 0.5 rounds to the nearest value: a byte of 200 times 0.3 gives
// 60.5, stored as 60. The clamp keeps a large factor from spilling into the next byte.
ImU32 multiply(ImU32 colour, float factor) {
  ImU32 result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float byte = static_cast<float>((colour >> shift) & 0xFFU) * factor + 0.5F;
    result |= static_cast<ImU32>(std::clamp(byte, 0.0F, 255.0F)) << shift;
  }
  return result;
}

// The rectangle passed in is the content; the margin grows it outwards to the frame that is filled
// and stroked. The shadow goes first so that the fill and outline cover it.
void draw_frame(ImDrawList& list, Rect rect, const FrameLook& look) {
  const Rect frame{ImVec2(rect.min.x - look.margin.x, rect.min.y - look.margin.y),
                   ImVec2(rect.max.x + look.margin.x, rect.max.y + look.margin.y)};
  // A soft shadow: stacked layers, each half a point larger, so that it fades
  // out over its blur.
  const int layers = static_cast<int>(std::ceil(look.shadow.blur));
  const float alpha = static_cast<float>((look.shadow.colour >> IM_COL32_A_SHIFT) & 0xFFU);
  // Runs from the largest layer to the smallest. A blur of zero gives no layers, so the division
  // by the layer count below is never reached with zero.
  for (int i = layers; i > 0; --i) {
    const float grow = look.shadow.spread + static_cast<float>(i) / 2;
    // Each layer carries an equal part of half the shadow's alpha, and the overlap builds up the
    // darker middle. With a blur of 8 and an alpha of 48, eight layers of alpha 3 are stacked, the
    // outermost 4 points beyond the spread.
    const float fade = alpha / static_cast<float>(layers) * 0.5F;
    const ImU32 colour = (look.shadow.colour & ~IM_COL32_A_MASK) |
                         (static_cast<ImU32>(fade + 0.5F) << IM_COL32_A_SHIFT);
    const ImVec2 offset = look.shadow.offset;
    list.AddRectFilled(ImVec2(frame.min.x + offset.x - grow, frame.min.y + offset.y - grow),
                       ImVec2(frame.max.x + offset.x + grow, frame.max.y + offset.y + grow), colour,
                       look.rounding + grow);
  }
  list.AddRectFilled(frame.min, frame.max, look.fill, look.rounding);
  if (look.stroke.width > 0) {
    list.AddRect(frame.min, frame.max, look.stroke.colour, look.rounding, 0, look.stroke.width);
  }
}

// ---------------------------------------------------------------------------
// Interaction building blocks

TabInteraction interact_tab(const TabContext& tab, ImGuiMouseCursor hover_cursor) {
  TabInteraction result;
  if (tab.state.dragged) {
    ImGui::KeepAliveID(tab.id);  // the drag outlives the tab scrolling out of view
  }
  const ImRect bb = to_imrect(tab.rect);
  // ItemAdd returns false for a tab that is clipped away; it then reports no hover, click or drag
  // this frame. The KeepAliveID above has to come before this return to be of use.
  if (!tab.state.visible || !ImGui::ItemAdd(bb, tab.id)) {
    return result;
  }
  bool held = false;
  const bool pressed =
      ImGui::ButtonBehavior(bb, tab.id, &result.hovered, &held,
                            ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle |
                                ImGuiButtonFlags_AllowItemOverlap);
  // The close button lies on the tab and must win the pointer there.
  ImGui::SetItemAllowOverlap();
  if (result.hovered) {
    ImGui::SetMouseCursor(hover_cursor);
  }
  // ImGui reports dragging only after the pointer has moved past its threshold, so a plain press
  // stays a click. A tab already being dragged can't start a second drag.
  result.drag_started = held && !tab.state.dragged && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  if (pressed && !tab.state.dragged) {
    // ButtonBehavior reports a press for either button when it is released over the tab, so the
    // button released this frame tells a middle click from a left one. Exactly one of the two
    // flags is set.
    result.middle_clicked = ImGui::IsMouseReleased(ImGuiMouseButton_Middle);
    result.clicked = !result.middle_clicked;
  }
  return result;
}

// Does the hit test only and leaves the drawing to the caller, which can use the returned hover
// state for its look. A clipped button returns the default state.
ButtonState small_button(ImGuiID id, Rect rect) {
  ButtonState state;
  const ImRect bb = to_imrect(rect);
  if (ImGui::ItemAdd(bb, id)) {
    state.clicked = ImGui::ButtonBehavior(bb, id, &state.hovered, &state.held);
  }
  return state;
}

namespace {

// A splitter grabs the pointer even over a pane's child window, and before
// the pane's own widgets see the press.
SplitterState interact_splitter(ImGuiID id, Rect hit, Direction direction) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* window = g.CurrentWindow;
  // Comparing root windows accepts a pointer over a pane's child window, since that child shares
  // the root. A different window lying on top has another root and blocks the splitter.
  const bool over_window =
      g.HoveredWindow != nullptr && g.HoveredWindow->RootWindow == window->RootWindow;
  // Another widget that holds the pointer keeps it: passing over a gap while dragging a slider
  // must not light up or grab the splitter.
  const bool free = g.ActiveId == 0 || g.ActiveId == id;
  const bool hovered = over_window && free && ImGui::IsMouseHoveringRect(hit.min, hit.max, false);
  if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    // Taking the active id here, before the panes are submitted, is what keeps their widgets from
    // reacting to the same press.
    ImGui::SetActiveID(id, window);
  }
  SplitterState state = hovered ? SplitterState::Hovered : SplitterState::Idle;
  if (g.ActiveId == id) {
    // The id is held by hand, without ButtonBehavior, so it must be kept alive on each frame of
    // the drag and cleared on release. On the frame of the release the state falls back to hovered
    // or idle.
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      ImGui::KeepAliveID(id);
      state = SplitterState::Dragged;
    } else {
      ImGui::ClearActiveID();
    }
  }
  if (state != SplitterState::Idle) {
    ImGui::SetMouseCursor(direction == Direction::Horizontal ? ImGuiMouseCursor_ResizeEW
                                                             : ImGuiMouseCursor_ResizeNS);
  }
  return state;
}

// Moves a splitter's boundary to `wanted_first` (the first neighbour's new size).
void resize(Tiles& tiles, const Splitter& splitter, float wanted_first, float min_size) {
  Container* container = tiles.container(splitter.container);
  if (container == nullptr) {
    return;
  }
  if (Linear* linear = container->linear()) {
    // A splitter's index counts only children that exist in the table, because the layout skips
    // the others. The same filter is applied here so that the index finds the same two neighbours.
    std::vector<TileId> children;
    std::copy_if(linear->children.begin(), linear->children.end(), std::back_inserter(children),
                 [&](TileId child) { return tiles.contains(child); });
    if (splitter.index + 1 >= children.size()) {
      return;
    }
    const TileId first = children[splitter.index];
    const TileId second = children[splitter.index + 1];
    const auto [a, b] =
        resize_pair(linear->share(first), linear->share(second), splitter.first_size,
                    splitter.second_size, wanted_first, min_size);
    linear->shares[first] = a;
    linear->shares[second] = b;
  } else if (Grid* grid = container->grid()) {
    auto& shares = splitter.track == Track::GridColumns ? grid->column_shares : grid->row_shares;
    // Stored shares may be fewer than the tracks. Missing ones are filled with 1, the value the
    // layout assumes for them, so that filling them in moves nothing.
    if (shares.size() < splitter.index + 2) {
      shares.resize(splitter.index + 2, 1.0F);
    }
    // The sum of the two shares is kept, so the tracks beyond this pair keep their sizes.
    const auto [a, b] =
        resize_pair(shares[splitter.index], shares[splitter.index + 1], splitter.first_size,
                    splitter.second_size, wanted_first, min_size);
    shares[splitter.index] = a;
    shares[splitter.index + 1] = b;
  }
}

// One drawing pass over a laid-out tree.
class Pass {
 public:
  Pass(Tiles& tiles, Behavior& behavior, Frame& frame, std::map<TileId, BarMemory>& bars,
       std::optional<Drag>& drag)
      : tiles_(tiles), behavior_(behavior), frame_(frame), bars_(bars), drag_(drag) {}

  void splitters();
  void tab_bars();
  void panes();
  void splitter_lines();
  void drag_and_drop();

 private:
  // Draws one row's bar: background, trailing controls, then the tabs in the space left over. It
  // also appends a TabBar record to the frame, which find_drop reads later in the same pass.
  void tab_bar(TileId row, Rect bar);
  void trailing_controls(TileId row, Rect bar, BarMemory& memory);
  std::optional<TileId> scroll(BarMemory& memory, Rect region, const std::vector<TileId>& children,
                               const std::vector<float>& widths, const TabPlacement& placement);
  void tab(TileId row, TileId child, Rect rect, bool active, bool visible, TabBar& record);
  void start_drag(TileId tile, Rect tab);
  void draw_drag(const std::optional<Drop>& drop);
  void drag_image(ImVec2 origin);

  Tiles& tiles_;
  Behavior& behavior_;
  Frame& frame_;
  std::map<TileId, BarMemory>& bars_;
  std::optional<Drag>& drag_;
  // Filled by splitters() in the order of frame_.splitters and read by index in splitter_lines(),
  // so splitters() must run first and the list must not change in between.
  std::vector<SplitterState> splitter_states_;
};

void Pass::splitters() {
  const float gap = behavior_.gap_width();
  for (const Splitter& splitter : frame_.splitters) {
    const bool across = splitter.direction == Direction::Horizontal;
    Rect hit = splitter.gap;
    (across ? hit.min.x : hit.min.y) -= splitter_grab;
    (across ? hit.max.x : hit.max.y) += splitter_grab;
    push_tile_id(splitter.container);
    ImGui::PushID(static_cast<int>(splitter.track));
    ImGui::PushID(static_cast<int>(splitter.index));
    const ImGuiID id = ImGui::GetID("splitter");
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    const SplitterState state = interact_splitter(id, hit, splitter.direction);
    if (state == SplitterState::Dragged) {
      const ImVec2 pointer = ImGui::GetIO().MousePos;
      const float wanted = (across ? pointer.x : pointer.y) - splitter.first_start - gap / 2;
      resize(tiles_, splitter, wanted, behavior_.min_size());
    }
    splitter_states_.push_back(state);
  }
}

void Pass::splitter_lines() {
  ImDrawList& list = *ImGui::GetWindowDrawList();
  for (std::size_t i = 0; i < frame_.splitters.size(); ++i) {
    const Splitter& splitter = frame_.splitters[i];
    const Stroke stroke = behavior_.splitter_stroke(splitter_states_[i]);
    const ImVec2 c = splitter.gap.center();
    if (splitter.direction == Direction::Horizontal) {
      draw_line(list, ImVec2(c.x, splitter.gap.min.y), ImVec2(c.x, splitter.gap.max.y), stroke);
    } else {
      draw_line(list, ImVec2(splitter.gap.min.x, c.y), ImVec2(splitter.gap.max.x, c.y), stroke);
    }
  }
}

void Pass::tab_bars() {
  for (const auto& [row, bar] : frame_.row_bars) {
    // A row squeezed to no height has no bar to draw. It gets no record either, so nothing can be
    // dropped on it.
    if (tiles_.container(row) != nullptr && bar.height() > 0) {
      tab_bar(row, bar);
    }
  }
}

void Pass::tab_bar(TileId row, Rect bar) {
  ImDrawList& list = *ImGui::GetWindowDrawList();
  list.AddRectFilled(bar.min, bar.max, behavior_.tab_bar_colour());
  const Stroke line = behavior_.tab_bar_line();
  const float line_y = bar.max.y - line.width / 2;
  draw_line(list, ImVec2(bar.min.x, line_y), ImVec2(bar.max.x, line_y), line);

  BarMemory& memory = bars_[row];
  push_tile_id(row);
  // Must come before the region is computed, because it updates controls_width. The controls
  // themselves are placed by the width measured last time, so a change of width takes one frame to
  // settle.
  trailing_controls(row, bar, memory);
  const float line_height = behavior_.tab_bar_height();
  TabBar record{row, bar, bar, 1, {}};
  record.region.max.x = std::max(bar.min.x, bar.max.x - memory.controls_width);
  // Recovers the number of lines from the height the layout gave the bar: 48 points at 24 per line
  // give 2. The result stays between 1 and the behaviour's maximum, even where the bar was cut
  // short.
  record.lines = std::clamp(static_cast<int>(bar.height() / line_height), 1,
                            std::max(1, behavior_.max_tab_rows()));
  const Rect& region = record.region;
  // A copy, not a reference: tab() may remove a tile while the loop below runs, which must not
  // disturb the iteration.
  const std::vector<TileId> children = tiles_.container(row)->children();
  std::vector<float> widths;
  for (TileId child : children) {
    widths.push_back(behavior_.tab_width(tiles_, child));
  }
  const TabPlacement placement = place_tabs(widths, region.width(), record.lines);
  const std::optional<TileId> shown = scroll(memory, region, children, widths, placement);

  ImGui::PushClipRect(region.min, region.max, true);
  for (std::size_t i = 0; i < children.size(); ++i) {
    const auto [line_index, x] = placement.places[i];
    const bool last_line = line_index == placement.lines - 1;
    const float top = bar.min.y + line_height * static_cast<float>(line_index);
    // Only the last line scrolls, since it is the one that takes the tabs that fit nowhere else.
    // Earlier lines stay in place.
    const float left = region.min.x + x - (last_line ? memory.scroll : 0);
    const Rect rect{ImVec2(left, top),
                    ImVec2(left + widths[i], last_line ? bar.max.y : top + line_height)};
    // Tabs scrolled out of the region are still passed on, marked as not visible: their rectangles
    // belong in the record, and a dragged one must keep its id alive.
    tab(row, children[i], rect, children[i] == shown, rect.intersects(region), record);
  }
  ImGui::PopClipRect();
  ImGui::PopID();
  frame_.bars.push_back(std::move(record));
}

void Pass::trailing_controls(TileId row, Rect bar, BarMemory& memory) {
  // Drawn where their width of the last frame puts them, then measured.
  ImGui::PushClipRect(bar.min, bar.max, true);
  const Rect controls{ImVec2(bar.max.x - memory.controls_width, bar.min.y), bar.max};
  // Centres a widget of normal frame height in the first line of the bar. When the widget is
  // taller than the line, it starts at the top instead.
  const float above = (behavior_.tab_bar_height() - ImGui::GetFrameHeight()) / 2;
  ImGui::SetCursorScreenPos(ImVec2(controls.min.x, bar.min.y + std::max(0.0F, above)));
  // The group turns whatever the behaviour draws into one item, whose size can be measured
  // afterwards.
  ImGui::BeginGroup();
  behavior_.top_bar_right_ui(tiles_, row, controls);
  ImGui::EndGroup();
  memory.controls_width = std::max(0.0F, ImGui::GetItemRectSize().x);
  ImGui::PopClipRect();
}

// Applies the wheel over the bar and brings a newly shown tab into view;
// returns the tab shown (the row's child that was laid out).
std::optional<TileId> Pass::scroll(BarMemory& memory, Rect region,
                                   const std::vector<TileId>& children,
                                   const std::vector<float>& widths,
                                   const TabPlacement& placement) {
  const ImGuiIO& io = ImGui::GetIO();
  if (ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(region.min, region.max)) {
    memory.scroll -= (io.MouseWheel + io.MouseWheelH) * wheel_step;
  }
  std::optional<TileId> shown;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!frame_.rects.contains(children[i])) {
      continue;
    }
    shown = children[i];
    if (memory.shown_active != shown && placement.places[i].first == placement.lines - 1) {
      memory.scroll =
          scroll_into_view(memory.scroll, placement.places[i].second, widths[i], region.width());
    }
  }
  memory.shown_active = shown;
  memory.scroll = clamp_scroll(memory.scroll, placement.last_line_width, region.width());
  return shown;
}

// Records the tab, lets the behaviour draw it, and then acts on the response. A drag start wins
// over a click, and a close is handled after either of them.
void Pass::tab(TileId row, TileId child, Rect rect, bool active, bool visible, TabBar& record) {
  record.tabs.emplace_back(child, rect);
  TabContext context;
  context.tile = child;
  context.rect = rect;
  context.state.active = active;
  context.state.dragged = drag_ && drag_->tile == child;
  context.state.closable = behavior_.is_tab_closable(tiles_, child);
  context.state.visible = visible;
  push_tile_id(child);
  // The id is made under the tile's own id scope, which stays open during tab_ui so that ids made
  // there, such as the close button's, are unique to the tab.
  context.id = ImGui::GetID("tab");
  const TabResponse response = behavior_.tab_ui(tiles_, context);
  ImGui::PopID();
  if (response.drag_started && !drag_ && behavior_.is_tile_draggable(child)) {
    start_drag(child, rect);
  } else if (response.clicked && !context.state.dragged) {
    // The row is looked up again after tab_ui has run. The new active child is stored now, but the
    // layout is already done, so its content appears on the next frame.
    if (Container* container = tiles_.container(row); container && container->tabs()) {
      container->tabs()->active = child;
    }
  }
  // The behaviour has the last word: on_tab_close returning false keeps the tile.
  if (response.close && context.state.closable && behavior_.on_tab_close(tiles_, child)) {
    tiles_.remove(child);
  }
}

void Pass::start_drag(TileId tile, Rect tab) {
  // Uses the point where the button went down, not the present one. The drag begins only after the
  // pointer has moved some way, and the image would otherwise jump by that distance.
  const ImVec2 grabbed = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
  drag_ = Drag{tile, ImVec2(grabbed.x - tab.min.x, grabbed.y - tab.min.y), tab.size(),
               behavior_.tab_title(tiles_, tile)};
}

void Pass::panes() {
  for (TileId pane : frame_.visible_panes) {
    const Rect area = frame_.rects.at(pane);
    // The layout predates the tab bars of this pass, which may have removed the pane since. Sizes
    // under one point are skipped because BeginChild takes a size of zero to mean the remaining
    // space.
    if (!tiles_.is_pane(pane) || area.width() < 1 || area.height() < 1) {
      continue;
    }
    push_tile_id(pane);
    ImGui::SetCursorScreenPos(area.min);
    PaneResponse response = PaneResponse::None;
    if (ImGui::BeginChild(ImGui::GetID("pane"), area.size(), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
      response = behavior_.pane_ui(pane, area);
    }
    // ImGui requires EndChild even when BeginChild returned false.
    ImGui::EndChild();
    ImGui::PopID();
    if (response == PaneResponse::DragStarted && !drag_ && behavior_.is_tile_draggable(pane)) {
      const ImVec2 pointer = ImGui::GetIO().MousePos;
      const float height = behavior_.tab_bar_height();
      const float width = behavior_.tab_width(tiles_, pane);
      // A drag started inside a pane has no tab to measure from, so a rectangle of the tab's size,
      // centred on the pointer, takes its place.
      start_drag(pane, Rect{ImVec2(pointer.x - width / 2, pointer.y - height / 2),
                            ImVec2(pointer.x + width / 2, pointer.y + height / 2)});
    }
  }
}

// Runs after tab_bars(), which fills the bar records that find_drop searches, and after panes(),
// so that changing the tree on release can't affect a pane still to be drawn.
void Pass::drag_and_drop() {
  if (!drag_) {
    return;
  }
  // The dragged tile may have been closed or removed by a callback earlier in this pass.
  if (!tiles_.contains(drag_->tile)) {
    drag_.reset();
    return;
  }
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  std::optional<Drop> drop;
  if (ImGui::IsMousePosValid(&pointer)) {
    drop = find_drop(tiles_, frame_, drag_->tile, pointer, drag_->tab_size);
  }
  // Release ends the drag whether or not there is a target; without one the tree stays as it is.
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    if (drop) {
      apply_drop(tiles_, drag_->tile, *drop);
    }
    drag_.reset();
    return;
  }
  draw_drag(drop);
}

void Pass::draw_drag(const std::optional<Drop>& drop) {
  ImDrawList& list = *ImGui::GetForegroundDrawList();
  // A tile in a hidden tab has no rectangle this frame, so there is nothing to shade.
  if (const auto found = frame_.rects.find(drag_->tile); found != frame_.rects.end()) {
    list.AddRectFilled(found->second.min, found->second.max, behavior_.dragged_overlay_colour());
  }
  if (drop) {
    const Stroke stroke = behavior_.drop_preview_stroke();
    const float rounding = behavior_.drop_preview_rounding();
    list.AddRect(drop->parent.min, drop->parent.max, stroke.colour, rounding, 0, stroke.width);
    list.AddRectFilled(drop->preview.min, drop->preview.max, behavior_.drop_preview_fill(),
                       rounding);
    list.AddRect(drop->preview.min, drop->preview.max, stroke.colour, rounding, 0, stroke.width);
  }
  const ImVec2 pointer = ImGui::GetIO().MousePos;
  drag_image(ImVec2(pointer.x - drag_->grab_offset.x, pointer.y - drag_->grab_offset.y));
}

void Pass::drag_image(ImVec2 origin) {
  if (behavior_.preview_dragged_panes() && tiles_.is_pane(drag_->tile)) {
    const ImVec2 size(240, 160);
    ImGui::SetNextWindowPos(origin);
    ImGui::BeginTooltip();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (ImGui::BeginChild("##dragged pane", size)) {
      // The response is ignored: the preview can't start another drag.
      behavior_.pane_ui(drag_->tile, Rect{at, ImVec2(at.x + size.x, at.y + size.y)});
    }
    ImGui::EndChild();
    ImGui::EndTooltip();
    return;
  }
  const FrameLook look = behavior_.drag_image_look();
  const ImVec2 text = ImGui::CalcTextSize(drag_->title.c_str());
  // draw_frame grows its rectangle by the margin, so the text starts one margin inwards and the
  // frame's corner lands on the origin.
  const ImVec2 inner(origin.x + look.margin.x, origin.y + look.margin.y);
  ImDrawList& list = *ImGui::GetForegroundDrawList();
  draw_frame(list, Rect{inner, ImVec2(inner.x + text.x, inner.y + text.y)}, look);
  list.AddText(inner, ImGui::GetColorU32(ImGuiCol_Text), drag_->title.c_str());
}

// The callbacks hold references to the tiles, the behaviour and the bar memory, so the result must
// not outlive them. show() uses it up within one call to lay_out.
LayoutParams layout_params(const Tiles& tiles, Behavior& behavior,
                           const std::map<TileId, BarMemory>& bars) {
  LayoutParams params;
  params.gap = behavior.gap_width();
  params.bar_height = [&tiles, &behavior, &bars](TileId row, float width) {
    const float height = behavior.tab_bar_height();
    const int max_lines = behavior.max_tab_rows();
    const Container* container = tiles.container(row);
    // With a single line allowed the height is fixed, and measuring the tabs can be skipped.
    if (max_lines <= 1 || container == nullptr) {
      return height;
    }
    std::vector<float> widths;
    for (TileId child : container->children()) {
      widths.push_back(behavior.tab_width(tiles, child));
    }
    const auto memory = bars.find(row);
    // Uses the controls' width from the last frame, as tab_bar does when it places them. A row not
    // drawn before counts as having none.
    const float controls = memory == bars.end() ? 0 : memory->second.controls_width;
    return height * static_cast<float>(place_tabs(widths, width - controls, max_lines).lines);
  };
  params.grid_columns = [&behavior](std::size_t cells, Rect area) {
    return behavior.grid_columns(cells, area);
  };
  return params;
}

}  // namespace

// Runs one frame in a fixed order: the tree is tidied, laid out, and then drawn and edited by a
// Pass. Clicks, resizes, closes and drops change the tree after the layout, so they take effect in
// the next call. Bar memory and the drag live in the Tiles object and carry over between frames.
void show(Tiles& tiles, Behavior& behavior, Rect area, std::string_view id) {
  // Both ends are passed because a string_view need not end in a null character.
  ImGui::PushID(id.data(), id.data() + id.size());
  collect_garbage(tiles, [&](TileId pane) { return behavior.retain_pane(pane); });
  simplify(tiles, behavior.simplification_options());
  // Forgets the scroll offset and controls width of rows that the tidying above has removed. This
  // must come before the layout, which reads the same map.
  std::erase_if(tiles.bars_, [&](const auto& entry) { return !tiles.contains(entry.first); });
  if (tiles.drag_ && !tiles.contains(tiles.drag_->tile)) {
    tiles.drag_.reset();
  }
  tiles.frame_ = lay_out(tiles, area, layout_params(tiles, behavior, tiles.bars_));

  ImGui::PushClipRect(area.min, area.max, true);
  Pass pass(tiles, behavior, tiles.frame_, tiles.bars_, tiles.drag_);
  // Splitters come first to claim a press before the panes see it; their lines come after the
  // panes so that they stay on top.
  pass.splitters();
  pass.tab_bars();
  pass.panes();
  pass.splitter_lines();
  pass.drag_and_drop();
  ImGui::PopClipRect();
  // The area counts as used, as any widget of that size would.
  ImGui::SetCursorScreenPos(area.min);
  ImGui::Dummy(area.size());
  ImGui::PopID();
}

// ---------------------------------------------------------------------------
// Behaviour defaults

std::string Behavior::tab_title(const Tiles& tiles, TileId tile) {
  const Tile* found = tiles.get(tile);
  if (found == nullptr) {
    return "MISSING TILE";
  }
  if (const auto* container = std::get_if<Container>(found)) {
    return std::string(kind_name(container->kind()));
  }
  return pane_title(tile);
}

bool Behavior::is_tab_closable(const Tiles& /*tiles*/, TileId /*tile*/) { return false; }
// Lets the tile be removed. It is reached only for closable tabs, so an override of
// is_tab_closable alone is enough to make closing work.
bool Behavior::on_tab_close(Tiles& /*tiles*/, TileId /*tile*/) { return true; }
void Behavior::top_bar_right_ui(const Tiles& /*tiles*/, TileId /*row*/, Rect /*area*/) {}

float Behavior::tab_width(const Tiles& tiles, TileId tile) {
  const float spacing = tab_title_spacing();
  const float title = ImGui::CalcTextSize(tab_title(tiles, tile).c_str()).x;
  // Room for the title with spacing on both sides, and two more spacings for a close button. A
  // 50-point title with the default spacing of 8 gives 66, or 82 when closable; the 12-point
  // button then sits 4 points right of the text.
  return std::ceil(title + 2 * spacing + (is_tab_closable(tiles, tile) ? 2 * spacing : 0));
}

TabResponse Behavior::tab_ui(const Tiles& tiles, const TabContext& tab) {
  // Comes before the early return, because interact_tab must also run for a dragged tab that is
  // out of view to keep its drag alive.
  const TabInteraction interaction = interact_tab(tab, tab_hover_cursor());
  TabResponse response{interaction.clicked, false, interaction.drag_started};
  // A dragged tab leaves an empty slot in the bar; its image follows the pointer instead.
  if (!tab.state.visible || tab.state.dragged) {
    return response;
  }
  ImDrawList& list = *ImGui::GetWindowDrawList();
  list.AddRectFilled(tab.rect.min, tab.rect.max, tab_background(tiles, tab.tile, tab.state));
  if (const Stroke outline = active_tab_outline(); tab.state.active && outline.width > 0) {
    // AddRect centres its stroke on the edge, so moving in by half the width keeps the outline
    // within the tab.
    const Rect inside = tab.rect.shrink(outline.width / 2);
    list.AddRect(inside.min, inside.max, outline.colour, 0, 0, outline.width);
  }
  const ImU32 text = tab_text_colour(tiles, tab.tile, tab.state);
  const std::string title = tab_title(tiles, tab.tile);
  const float spacing = tab_title_spacing();
  const float middle = tab.rect.center().y;
  list.AddText(ImVec2(tab.rect.min.x + spacing, middle - ImGui::GetFontSize() / 2), text,
               title.c_str());
  if (tab.state.closable) {
    const float outer = close_button_outer_size();
    const Rect square{ImVec2(tab.rect.max.x - spacing - outer, middle - outer / 2),
                      ImVec2(tab.rect.max.x - spacing, middle + outer / 2)};
    const ButtonState close = small_button(ImGui::GetID("tab_close"), square);
    // Hovering lessens the margin by one point on each side: with the defaults the cross grows
    // from 8 to 10 points.
    const Rect cross = square.shrink(close_button_inner_margin() - (close.hovered ? 1.0F : 0.0F));
    list.AddLine(cross.min, cross.max, text);
    list.AddLine(ImVec2(cross.min.x, cross.max.y), ImVec2(cross.max.x, cross.min.y), text);
    // A middle click anywhere on the tab counts as a close, but only for closable tabs.
    response.close = close.clicked || interaction.middle_clicked;
  }
  return response;
}

bool Behavior::retain_pane(TileId /*pane*/) { return true; }
bool Behavior::is_tile_draggable(TileId /*tile*/) { return true; }
bool Behavior::preview_dragged_panes() { return false; }
ImGuiMouseCursor Behavior::tab_hover_cursor() { return ImGuiMouseCursor_Hand; }

float Behavior::tab_bar_height() { return 24; }
float Behavior::tab_title_spacing() { return 8; }
float Behavior::close_button_outer_size() { return 12; }
float Behavior::close_button_inner_margin() { return 2; }
float Behavior::gap_width() { return 1; }
float Behavior::min_size() { return 32; }
float Behavior::ideal_tile_aspect_ratio() { return 4.0F / 3.0F; }
int Behavior::grid_columns(std::size_t cells, Rect area) {
  return tiles::grid_columns(cells, area, ideal_tile_aspect_ratio());
}
// One line makes layout_params return the plain bar height; tabs that don't fit are then reached
// by scrolling.
int Behavior::max_tab_rows() { return 1; }
SimplificationOptions Behavior::simplification_options() { return SimplificationOptions{}; }

ImU32 Behavior::tab_bar_colour() { return ImGui::GetColorU32(ImGuiCol_MenuBarBg); }
Stroke Behavior::tab_bar_line() { return Stroke{1, ImGui::GetColorU32(ImGuiCol_Separator)}; }
Stroke Behavior::splitter_stroke(SplitterState state) {
  switch (state) {
    case SplitterState::Idle:
      return Stroke{1, ImGui::GetColorU32(ImGuiCol_Separator)};
    case SplitterState::Hovered:
      return Stroke{1.5F, ImGui::GetColorU32(ImGuiCol_SeparatorHovered)};
    case SplitterState::Dragged:
      // Leaves the switch for the return below it, which also gives the function a result after
      // the last case.
      break;
  }
  return Stroke{2, ImGui::GetColorU32(ImGuiCol_SeparatorActive)};
}
Stroke Behavior::active_tab_outline() { return Stroke{1, ImGui::GetColorU32(ImGuiCol_TabActive)}; }
Stroke Behavior::drop_preview_stroke() {
  return Stroke{1, ImGui::GetColorU32(ImGuiCol_DragDropTarget)};
}
ImU32 Behavior::drop_preview_fill() {
  return multiply(ImGui::GetColorU32(ImGuiCol_TextSelectedBg), 0.3F);
}
float Behavior::drop_preview_rounding() { return 1; }
ImU32 Behavior::dragged_overlay_colour() {
  return multiply(ImGui::GetColorU32(ImGuiCol_WindowBg), 0.5F);
}
FrameLook Behavior::drag_image_look() {
  const ImGuiStyle& style = ImGui::GetStyle();
  FrameLook look;
  look.stroke = Stroke{std::max(1.0F, style.PopupBorderSize), ImGui::GetColorU32(ImGuiCol_Border)};
  // A blur of 8 makes draw_frame stack eight faint layers, shifted 2 points down.
  look.shadow = Shadow{ImVec2(0, 2), 8, 0, IM_COL32(0, 0, 0, 48)};
  look.margin = style.FramePadding;
  look.rounding = style.PopupRounding;
  look.fill = multiply(ImGui::GetColorU32(ImGuiCol_PopupBg), 0.5F);
  return look;
}
ImU32 Behavior::tab_background(const Tiles& /*tiles*/, TileId /*tile*/, const TabState& state) {
  return ImGui::GetColorU32(state.active ? ImGuiCol_TabActive : ImGuiCol_Tab);
}
ImU32 Behavior::tab_text_colour(const Tiles& /*tiles*/, TileId /*tile*/, const TabState& state) {
  return ImGui::GetColorU32(state.active ? ImGuiCol_Text : ImGuiCol_TextDisabled);
}

}  // namespace toolkit::tiles
