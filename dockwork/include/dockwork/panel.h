// Areas of a window that draw as one unit and the panels laid out in them,
// with the pointer helpers that tell which area the user is working in.
#pragma once

#include <imgui.h>

#include <cfloat>
#include <functional>

namespace dockwork {

// A region of the current ImGui window that draws as one unit: the window
// itself (`current_area`) or a part of it with an identifier of its own.
struct Area {
  ImGuiID id = 0;
  ImVec2 min;
  ImVec2 max;
};

// The current window as an area: its identifier and its inner rectangle
// (inside title bar, menu bar and scroll bars), the most it can draw into.
Area current_area();

// A panel across the top of an area; `show` puts it at the cursor.
struct TopPanel {
  ImGuiID id = 0;
  bool resizable = false;
  bool separator_line = true;
  float min_height = 20;
  float max_height = FLT_MAX;

  friend bool operator==(const TopPanel&, const TopPanel&) = default;
};

// - The identifier is the area's combined with `name`, as ImGui derives a child
//   identifier (ImGui::GetID(name) inside the area's window gives the same).
TopPanel top(const Area& area, const char* name);

// Runs `content` in a child window as wide as the current window, as tall as
// the content needed in the previous frame within the panel's limits, and
// draws the separator line under it when asked.
void show(const TopPanel& panel, const std::function<void()>& content,
          ImGuiWindowFlags extra_flags = 0);

// - Whether `area` is the one the user last pressed a pointer button in.
// - Before any press in a calling area it is whether the pointer is over the
//   area with no other window or popup covering it there. The area lies in
//   the current window; that window (or a child of it) must be the one under
//   the pointer.
// - The last pressed area is remembered per context, never forgotten, and
//   outlives areas that disappear; presses outside every calling area change
//   nothing.
bool is_active(const Area& area);

// Whether any pointer button went down this frame.
bool any_button_pressed();

// Whether a press and release of any button, without a drag in between, ended
// this frame.
bool click_ended();

// Whether the pointer is over the current window or one of its child windows,
// with no pop-up or other window in front of it there.
bool pointer_on_current_window();

}  // namespace dockwork
