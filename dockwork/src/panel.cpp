/*
 * Lays out panels along the top of an area and answers which area the pointer is working in. Both
 * parts rely on toolkit::memory between frames: show keeps the height that a panel's content
 * needed, and is_active keeps the id of the area last pressed. current_area describes the ImGui
 * window being built, and top derives a panel's id from such an area.
 */
#include "dockwork/panel.h"

#include <imgui_internal.h>

#include <algorithm>
#include <optional>

#include "dockwork/accent.h"
#include "toolkit/memory.h"

namespace dockwork {

Area current_area() {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  return Area{window->ID, window->InnerRect.Min, window->InnerRect.Max};
}

// The area's id seeds the hash, so panels of the same name in two areas keep separate heights.
TopPanel top(const Area& area, const char* name) {
  TopPanel panel;
  panel.id = ImHashStr(name, 0, area.id);
  return panel;
}

namespace {

// What a top panel's content needed in the last frame it was shown.
struct TopPanelHeight {
  float value = 0;
};

void draw_bottom_line(ImGuiWindow& window) {
  const accent::Stroke& line = accent::visuals().widgets.non_interactive.background_stroke;
  if (line.width <= 0) {
    return;
  }
  const ImVec2 max(window.Pos.x + window.Size.x, window.Pos.y + window.Size.y);
  // Half the width up from the edge keeps the whole line inside: with the bottom at 100 and a
  // width of 2, y is 99 and the line covers 98 to 100.
  const float y = max.y - line.width / 2;
  // Passing false replaces the current clip rectangle instead of intersecting with it, so the line
  // can cross the window's padding.
  window.DrawList->PushClipRect(window.Pos, max, false);
  window.DrawList->AddLine(ImVec2(window.Pos.x, y), ImVec2(max.x, y),
                           toolkit::to_imu32(line.colour), line.width);
  window.DrawList->PopClipRect();
}

}  // namespace

void show(const TopPanel& panel, const std::function<void()>& content,
          ImGuiWindowFlags extra_flags) {
  // A reference into the stored slot, so the write below is what the next frame reads. It starts
  // at 0, which makes the first frame min_height high.
  float& needed = toolkit::memory::slot<TopPanelHeight>(panel.id).value;
  const float height = std::clamp(needed, panel.min_height, panel.max_height);
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | extra_flags;
  if (ImGui::BeginChild(panel.id, ImVec2(0, height), false, flags)) {
    content();
    ImGuiWindow& window = *ImGui::GetCurrentWindow();
    // Measured from the window's top: top 100, content down to 126 and padding 4 give 30. When
    // BeginChild returns false the old height stays.
    needed = window.DC.CursorMaxPos.y - window.Pos.y + window.WindowPadding.y;
    if (panel.separator_line) {
      draw_bottom_line(window);
    }
  }
  ImGui::EndChild();
}

namespace {}  // namespace

bool any_button_pressed() {
  for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) {
    if (ImGui::IsMouseClicked(button)) {
      return true;
    }
  }
  return false;
}

bool click_ended() {
  for (int button = 0; button < ImGuiMouseButton_COUNT; ++button) {
    // The threshold looks at the furthest distance since the press, so dragging away and back is
    // no click.
    if (ImGui::IsMouseReleased(button) && !ImGui::IsMouseDragPastThreshold(button)) {
      return true;
    }
  }
  return false;
}

bool pointer_on_current_window() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGuiWindow* hovered = GImGui->HoveredWindow;
  return hovered != nullptr &&
         (hovered == window || ImGui::IsWindowChildOf(hovered, window, /*popup_hierarchy=*/false));
}

bool is_active(const Area& area) {
  const bool hovered =
      ImRect(area.min, area.max).Contains(ImGui::GetIO().MousePos) && pointer_on_current_window();
  // Hashed without a seed, so all areas share one entry and a press in one makes the others
  // inactive. Until the first press, hovering decides; a press outside the areas changes nothing.
  const ImGuiID key = ImHashStr("dockwork::is_active");
  if (hovered && any_button_pressed()) {
    toolkit::memory::set<ImGuiID>(key, area.id);
  }
  if (const std::optional<ImGuiID> remembered = toolkit::memory::get<ImGuiID>(key)) {
    return *remembered == area.id;
  }
  return hovered;
}

}  // namespace dockwork
