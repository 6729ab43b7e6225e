#include "dockwork/dock.h"

#include <cmath>

#include "toolkit/colour.h"

namespace dockwork::dock {

namespace {

using toolkit::to_imu32;

constexpr float title_margin = 8;  // around a tab's title and close button
constexpr float close_size = 12;
constexpr float close_inset = 2;
constexpr float menu_inner_margin = 6;  // the toolkit's inner margin of menus
constexpr float fade_towards_panel = 0.45F;

tiles::Stroke stroke(const accent::Stroke& from) {
  return tiles::Stroke{from.width, to_imu32(from.colour)};
}

// Each linear-light component scaled, alpha kept: a darker shade of the same
// colour as the eye sees it.
toolkit::Colour scale_linear(toolkit::Colour colour, float factor) {
  // The byte is brought to the range 0 to 1, decoded to linear light, scaled and turned back. With
  // a factor of 0.8, byte 255 decodes to 1.0 and goes back as linear 0.8.
  const auto scale = [factor](std::uint8_t byte) {
    return toolkit::linear_to_byte(toolkit::srgb_decode(static_cast<float>(byte) / 255.0F) *
                                   factor);
  };
  return toolkit::Colour{scale(colour.r), scale(colour.g), scale(colour.b), colour.a};
}

}  // namespace

Look look(const accent::Visuals& visuals) {
  const accent::Base base = visuals.dark_mode ? accent::Base::Dark : accent::Base::Light;
  const accent::Widgets& widgets = visuals.widgets;
  const toolkit::Colour accent_colour = accent::accent(accent::Tone::Amber, base, 1.0F);
  Look look;
  look.dark = visuals.dark_mode;
  look.accent = to_imu32(accent_colour);
  look.tinted = to_imu32(accent::tinted(accent::Tone::Amber, base, 1.0F));
  look.panel_fill = to_imu32(visuals.panel_fill);
  look.window_fill = to_imu32(visuals.window_fill);
  look.tab_bar = to_imu32(visuals.dark_mode ? visuals.extreme_background
                                            : scale_linear(visuals.panel_fill, 0.8F));
  look.non_interactive_foreground = to_imu32(widgets.non_interactive.foreground_stroke.colour);
  look.non_interactive_background = stroke(widgets.non_interactive.background_stroke);
  look.hovered_foreground = stroke(widgets.hovered.foreground_stroke);
  look.active_foreground = stroke(widgets.active.foreground_stroke);
  look.active_fill = to_imu32(widgets.active.fill);
  look.active_rounding = widgets.active.corner_radius;
  look.inactive_expansion = widgets.inactive.expansion;
  look.hovered_expansion = widgets.hovered.expansion;
  look.active_expansion = widgets.active.expansion;
  look.selection_fill = to_imu32(visuals.selection_fill);
  look.selection_width = visuals.selection_stroke.width;
  look.popup_shadow =
      tiles::Shadow{ImVec2(visuals.popup_shadow.offset.x, visuals.popup_shadow.offset.y),
                    visuals.popup_shadow.blur, visuals.popup_shadow.spread,
                    to_imu32(visuals.popup_shadow.colour)};
  look.menu_margin = ImVec2(menu_inner_margin, menu_inner_margin);
  look.menu_rounding = visuals.menu_corner_radius;
  return look;
}

Look current_look() { return look(accent::visuals()); }

ImU32 tab_title_colour(const Look& look, bool is_pane, bool active) {
  if (!is_pane) {
    return look.non_interactive_foreground;
  }
  if (active) {
    return look.accent;
  }
  return to_imu32(accent::blend(toolkit::from_imu32(look.accent),
                                toolkit::from_imu32(look.panel_fill), fade_towards_panel));
}

// An inactive pane tab gets alpha 0, so the tab bar behind it shows through.
ImU32 tab_fill(const Look& look, bool is_pane, bool active) {
  if (!is_pane) {
    return look.panel_fill;
  }
  return active ? look.tinted : IM_COL32(0, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// AdapterBase

bool AdapterBase::is_tab_closable(const tiles::Tiles& tiles, TileId tile) {
  return tiles.is_pane(tile);
}

float AdapterBase::tab_width(const tiles::Tiles& tiles, TileId tile) {
  const float title = ImGui::CalcTextSize(tab_title(tiles, tile).c_str()).x;
  return std::ceil(title + 2 * title_margin +
                   (is_tab_closable(tiles, tile) ? 2 * title_margin : 0));
}

tiles::TabResponse AdapterBase::tab_ui(const tiles::Tiles& tiles, const tiles::TabContext& tab) {
  const tiles::TabInteraction interaction = tiles::interact_tab(tab, tab_hover_cursor());
  tiles::TabResponse response{interaction.clicked, false, interaction.drag_started};
  if (!tab.state.visible || tab.state.dragged) {
    return response;
  }
  ImDrawList& list = *ImGui::GetWindowDrawList();
  const ImU32 fill = tab_background(tiles, tab.tile, tab.state);
  const Rect shape = tab.rect.shrink(0.5F);
  list.AddRectFilled(shape.min, shape.max, fill, look_.active_rounding,
                     ImDrawFlags_RoundCornersTop);
  if (tab.state.active) {
    // ImGui strokes a rectangle just inside its edges.
    const tiles::Stroke outline = active_tab_outline();
    list.AddRect(shape.min, shape.max, outline.colour, look_.active_rounding,
                 ImDrawFlags_RoundCornersTop, outline.width);
    // Covers the line under the tab bar, so the active tab joins its pane.
    tiles::draw_line(list, ImVec2(tab.rect.min.x, tab.rect.max.y), tab.rect.max,
                     tiles::Stroke{2, fill});
  }
  const ImU32 colour = tab_text_colour(tiles, tab.tile, tab.state);
  const std::string title = tab_title(tiles, tab.tile);
  const Rect inner = tab.rect.shrink(title_margin);
  const float text_height = ImGui::CalcTextSize(title.c_str()).y;
  list.AddText(ImVec2(inner.min.x, inner.center().y - text_height / 2), colour, title.c_str());
  if (!tab.state.closable) {
    return response;
  }
  const Rect square{ImVec2(inner.max.x - close_size, inner.center().y - close_size / 2),
                    ImVec2(inner.max.x, inner.center().y + close_size / 2)};
  const tiles::ButtonState close = tiles::small_button(ImGui::GetID("tab_close"), square);
  if (close.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Arrow);
  }
  const float expansion = close.held      ? look_.active_expansion
                          : close.hovered ? look_.hovered_expansion
                                          : look_.inactive_expansion;
  const Rect cross = square.shrink(close_inset - expansion);
  tiles::draw_line(list, cross.min, cross.max, tiles::Stroke{1, colour});
  tiles::draw_line(list, ImVec2(cross.min.x, cross.max.y), ImVec2(cross.max.x, cross.min.y),
                   tiles::Stroke{1, colour});
  response.close = close.clicked || interaction.middle_clicked;
  return response;
}

float AdapterBase::tab_title_spacing() { return title_margin; }
float AdapterBase::close_button_outer_size() { return close_size; }
float AdapterBase::close_button_inner_margin() { return close_inset; }
float AdapterBase::gap_width() { return 1; }
float AdapterBase::min_size() { return 32; }
float AdapterBase::ideal_tile_aspect_ratio() { return 4.0F / 3.0F; }
int AdapterBase::max_tab_rows() { return 1; }

tiles::SimplificationOptions AdapterBase::simplification_options() {
  tiles::SimplificationOptions options;
  options.prune_empty_tabs = true;
  options.prune_empty_containers = true;
  options.prune_single_child_tabs = true;
  options.prune_single_child_containers = true;
  options.all_panes_must_have_tabs = true;
  options.join_nested_linear_containers = false;
  return options;
}

ImU32 AdapterBase::tab_bar_colour() { return look_.tab_bar; }

// Takes just the colour from the theme's stroke; the width stays 1 whatever the theme says.
tiles::Stroke AdapterBase::tab_bar_line() {
  return tiles::Stroke{1, look_.non_interactive_background.colour};
}

// Dragged leaves the switch for the final return, which also gives a stroke for a value outside
// the enumerators.
tiles::Stroke AdapterBase::splitter_stroke(tiles::SplitterState state) {
  switch (state) {
    case tiles::SplitterState::Idle:
      return tiles::Stroke{1, look_.tab_bar};
    case tiles::SplitterState::Hovered:
      return look_.hovered_foreground;
    case tiles::SplitterState::Dragged:
      break;
  }
  return look_.active_foreground;
}

tiles::Stroke AdapterBase::active_tab_outline() { return tiles::Stroke{1, look_.active_fill}; }

tiles::Stroke AdapterBase::drop_preview_stroke() {
  return tiles::Stroke{look_.selection_width, look_.selection_fill};
}

// Starts from the same colour as the preview's stroke, scaled by 0.3, so that the edge stands out
// from the area it encloses.
ImU32 AdapterBase::drop_preview_fill() { return tiles::multiply(look_.selection_fill, 0.3F); }
float AdapterBase::drop_preview_rounding() { return 1; }
ImU32 AdapterBase::dragged_overlay_colour() { return tiles::multiply(look_.panel_fill, 0.5F); }

tiles::FrameLook AdapterBase::drag_image_look() {
  tiles::FrameLook frame;
  // The toolkit draws windows with the non-interactive background stroke.
  frame.stroke = look_.non_interactive_background;
  frame.shadow = look_.popup_shadow;
  frame.margin = look_.menu_margin;
  frame.rounding = look_.menu_rounding;
  frame.fill = tiles::multiply(look_.window_fill, 0.5F);
  return frame;
}

// tab_ui uses this result twice, for the tab's body and for the line that joins an active tab to
// its pane, so the two match.
ImU32 AdapterBase::tab_background(const tiles::Tiles& tiles, TileId tile,
                                  const tiles::TabState& state) {
  return tab_fill(look_, tiles.is_pane(tile), state.active);
}

ImU32 AdapterBase::tab_text_colour(const tiles::Tiles& tiles, TileId tile,
                                   const tiles::TabState& state) {
  return tab_title_colour(look_, tiles.is_pane(tile), state.active);
}

}  // namespace dockwork::dock
