#include "oxel_core/widget/suggest.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <vector>

#include "toolkit/input.h"
#include "toolkit/memory.h"
#include "toolkit/text_field.h"

namespace oxel_core::widget::suggest {

namespace {

using toolkit::Key;

bool bare_pressed(Key key) {
  const std::vector<toolkit::KeyPress> presses = toolkit::key_presses();
  return std::any_of(presses.begin(), presses.end(), [key](const toolkit::KeyPress& press) {
    return press.key == key && press.mods.none();
  });
}

// The widest label, measured again only when the items change: a long list is drawn through
// a clipper, which would otherwise size the window by the rows in view alone.
struct Width {
  std::vector<std::string> items;
  float width = 0;
};

float items_width(ImGuiID id, const std::vector<std::string>& items) {
  Width& cached = toolkit::memory::slot<Width>(id);
  if (cached.items != items || cached.width == 0) {
    cached.items = items;
    cached.width = 0;
    for (const std::string& item : items) {
      cached.width = std::max(cached.width, ImGui::CalcTextSize(item.c_str()).x);
    }
  }
  return cached.width;
}

void draw_item(const std::string& item, bool selected, float width) {
  // The selected suggestion's text takes the colour of text on a selection, where one is set.
  const ImU32 on_selection = selected ? toolkit::text_field::selected_text_colour() : 0;
  if (selected) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 end(at.x + width, at.y + ImGui::GetTextLineHeight());
    ImGui::GetWindowDrawList()->AddRectFilled(at, end, ImGui::GetColorU32(ImGuiCol_TextSelectedBg));
  }
  if (on_selection != 0) {
    ImGui::PushStyleColor(ImGuiCol_Text, on_selection);
  }
  ImGui::TextUnformatted(item.data(), item.data() + item.size());
  if (on_selection != 0) {
    ImGui::PopStyleColor();
  }
}

}  // namespace

bool active(const Suggest& suggest) { return suggest.shown && !suggest.items.empty(); }

void navigate(Suggest& suggest) {
  if (!active(suggest)) {
    return;
  }
  if (suggest.selected == 0 && bare_pressed(Key::Up)) {
    toolkit::consume_key_alone(Key::Up);
    suggest.dismiss();
  } else if (toolkit::consume_key({}, Key::Up)) {
    suggest.selected = suggest.selected > 0 ? suggest.selected - 1 : 0;
  }
  const std::size_t last = suggest.items.size() - 1;
  if (suggest.selected == last && bare_pressed(Key::Down)) {
    toolkit::consume_key_alone(Key::Down);
    suggest.dismiss();
  } else if (toolkit::consume_key({}, Key::Down)) {
    // Shift+Down on the last item would otherwise select past the end of the list.
    suggest.selected = std::min(suggest.selected + 1, last);
  }
}

void escape(Suggest& suggest, bool typed) {
  if (toolkit::consume_key({}, Key::Escape)) {
    suggest.dismiss();
  } else if (typed) {
    suggest.dismissed = false;
  }
}

std::string window_name(std::uint64_t id) {
  char name[64];
  std::snprintf(name, sizeof name, "##oxel-core-suggest-%016" PRIx64, id);
  return name;
}

void draw(const Suggest& suggest, const toolkit::text_field::LaidOut& laid_out, std::size_t caret,
          std::uint64_t id) {
  const ImRect cell = laid_out.screen_rect(caret);
  const std::string name = window_name(id);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float width = items_width(ImHashStr("width", 0, ImHashStr(name.c_str())), suggest.items);
  ImGui::SetNextWindowPos(ImVec2(cell.Min.x, cell.Max.y));
  ImGui::SetNextWindowContentSize(ImVec2(width, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, style.PopupRounding);
  // Tooltip windows are drawn above every other window and take the popup colours.
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoDecoration |
                                     ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_AlwaysAutoResize |
                                     ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  ImGui::Begin(name.c_str(), nullptr, flags);
  ImGui::PopStyleVar();
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(suggest.items.size()));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
      const auto index = static_cast<std::size_t>(i);
      draw_item(suggest.items[index], index == suggest.selected, width);
    }
  }
  ImGui::End();
}

}  // namespace oxel_core::widget::suggest
