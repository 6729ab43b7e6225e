/*
 * Turns a tone, a light or dark base and a vividness into concrete colours, and keeps ImGui's
 * style in step with them. Colour functions search saturation or brightness until a contrast ratio
 * is met. Whole styles are built by dressing a reference style, kept per ImGui context as a dark
 * and a light one plus a preference, and copied into ImGuiStyle by `install`. `apply` puts a
 * recoloured copy of the current visuals on a per-context stack, and the end of its `Applied`
 * guard takes it off and writes the enclosing look back, so guards must end innermost first.
 */
#include "dockwork/accent.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "toolkit/memory.h"
#include "toolkit/text_field.h"

namespace dockwork::accent {

using toolkit::grey;
using toolkit::Hsva;

namespace {

constexpr float warm_hue = 0.08F;

// Infinities are handled too: positive infinity gives 1 and negative infinity gives 0.
float clamp_unit(float x) {
  // NaN fails both tests and ends up as 0.
  if (!(x > 0.0F)) {
    return 0.0F;
  }
  return x > 1.0F ? 1.0F : x;
}

// An empty result means the tone has no hue. Callers must then use a plain grey or leave the
// background's own hue, because there is nothing to saturate.
std::optional<float> hue_of(Tone tone) {
  switch (tone) {
    case Tone::Blue:
      return 0.60F;
    case Tone::Violet:
      return 0.79F;
    case Tone::Green:
      return 0.36F;
    case Tone::Amber:
      return 0.11F;
    case Tone::Teal:
      return 0.47F;
    case Tone::Grey:
      break;
  }
  return std::nullopt;
}

// Both the reference visuals and `panel_background` start from this grey, so changing it also
// moves the background that accent contrast is measured against.
std::uint8_t reference_panel_grey(Base base) { return base == Base::Dark ? 27 : 248; }

// Hue 0.08, the given saturation, value moved by +0.05 on Dark and -0.02 on
// Light: the warm shift shared by the panel background and `dress`.
Colour warmed(Colour colour, Base base, float saturation) {
  Hsva hsva = toolkit::to_hsva(colour);
  hsva.h = warm_hue;
  hsva.s = saturation;
  // The same amount is added whatever the input, so differences in brightness survive unless the
  // clamp cuts in. Dark panel grey 27 goes from 0.106 to 0.156, about grey 40; light 248 goes from
  // 0.973 to 0.953, about grey 243.
  hsva.v = clamp_unit(hsva.v + (base == Base::Dark ? 0.05F : -0.02F));
  return toolkit::to_colour(hsva);
}

Colour opaque(float hue, float saturation, float value) {
  return toolkit::to_colour(Hsva{hue, saturation, value, 1.0F});
}

bool reaches(Colour colour, double background_luminance, double minimum) {
  return contrast_ratio(luminance(colour), background_luminance) >= minimum;
}

// Keeps hue and saturation and darkens the value from 0.62 in steps of 0.02 down to 0.22,
// returning the first, and so brightest, candidate with a contrast of 4.5 against the light panel.
// If none passes, value 0.2 is returned without a test.
Colour light_accent(float hue, float saturation) {
  const double background = luminance(panel_background(Base::Light));
  for (int i = 0; i <= 20; ++i) {
    const Colour candidate = opaque(hue, saturation, 0.62F - 0.02F * static_cast<float>(i));
    if (reaches(candidate, background, 4.5)) {
      return candidate;
    }
  }
  return opaque(hue, saturation, 0.2F);
}

}  // namespace

// Relative luminance from 0 for black to 1 for white; alpha is ignored. The constants are the
// usual sRGB ones multiplied by 255, so bytes go in undivided: 3294.6 is 12.92 * 255, 14.025 is
// 0.055 * 255 and 269.025 is 1.055 * 255.
double luminance(Colour colour) {
  const auto linear = [](std::uint8_t byte) {
    if (byte <= 10) {
      return byte / 3294.6;
    }
    return std::pow((byte + 14.025) / 269.025, 2.4);
  };
  return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
}

// The order of the arguments does not matter. The result runs from 1 for equal luminances to 21
// for black on white, 1.05 / 0.05; the added 0.05 also keeps the divisor above zero.
double contrast_ratio(double luminance_a, double luminance_b) {
  return (std::max(luminance_a, luminance_b) + 0.05) / (std::min(luminance_a, luminance_b) + 0.05);
}

// Mixes the stored bytes, alpha included, without converting to linear light. Adding 0.5 before
// the floor rounds to nearest: 40 to 200 at 0.26 gives 81.6 and so 82. A `t` outside 0 to 1
// extrapolates until the clamp stops it.
Colour blend(Colour from, Colour to, float t) {
  const auto channel = [t](std::uint8_t a, std::uint8_t b) {
    const float mixed = std::floor((1.0F - t) * a + t * b + 0.5F);
    return static_cast<std::uint8_t>(std::clamp(mixed, 0.0F, 255.0F));
  };
  return Colour{channel(from.r, to.r), channel(from.g, to.g), channel(from.b, to.b),
                channel(from.a, to.a)};
}

// Computed from the reference grey, not read from the installed style, so contrast searches give
// the same answer whatever `set_style` has stored.
Colour panel_background(Base base) { return warmed(grey(reference_panel_grey(base)), base, 0.03F); }

// Finds the strongest saturation that still reads on the dark panel. At a fixed value, less
// saturation raises the weaker channels and with them the luminance, so the search steps down from
// 0.95 by 0.025 to 0.225 and falls back to 0.2 untested. On Light the other arguments are ignored,
// as `light_accent` gains its contrast by darkening instead.
float saturation_for(Base base, float hue, float value, float minimum_contrast) {
  if (base == Base::Light) {
    return 0.95F;
  }
  const double background = luminance(panel_background(Base::Dark));
  for (int i = 0; i < 30; ++i) {
    const float saturation = 0.95F - 0.025F * static_cast<float>(i);
    if (reaches(opaque(hue, saturation, value), background, minimum_contrast)) {
      return saturation;
    }
  }
  return 0.2F;
}

Colour accent(Tone tone, Base base, float vividness) {
  const std::optional<float> hue = hue_of(tone);
  if (!hue) {
    return grey(base == Base::Dark ? 185 : 85);
  }
  const float t = clamp_unit(vividness);
  // Vividness scales the limit between 55% and 100%. With a limit of 0.95, vividness 0 gives
  // 0.5225 and vividness 1 gives 0.95.
  const float saturation = (0.55F + 0.45F * t) * saturation_for(base, *hue, 0.88F, 4.5F);
  if (base == Base::Dark) {
    // No second search is needed here: scaling the saturation down only brightens the colour,
    // which moves it further from the dark panel. On Light the same scaling costs contrast, so the
    // value is searched afterwards with the final saturation.
    return opaque(*hue, saturation, 0.88F);
  }
  return light_accent(*hue, saturation);
}

// Only hue and saturation are replaced, so a tinted area keeps the brightness value of the panel
// background. Grey keeps the warm background itself, whatever the vividness.
Colour tinted(Tone tone, Base base, float vividness) {
  Hsva background = toolkit::to_hsva(panel_background(base));
  const std::optional<float> hue = hue_of(tone);
  if (hue) {
    const float t = clamp_unit(vividness);
    background.h = *hue;
    background.s = base == Base::Dark ? 0.22F + 0.18F * t : 0.06F + 0.05F * t;
  }
  return toolkit::to_colour(background);
}

// A solid fill that text must be readable on. Dark starts at value 0.84 and brightens, Light
// starts at 0.44 and darkens to 0.28 at most, each moving away from its text grey until the
// contrast is 4.5. On Dark the saturation is first limited so that the fill has a contrast of 3
// with the panel.
Colour filled(Tone tone, Base base, float vividness) {
  const std::optional<float> hue = hue_of(tone);
  if (!hue) {
    return grey(base == Base::Dark ? 180 : 115);
  }
  const bool dark = base == Base::Dark;
  const float start = dark ? 0.84F : 0.44F;
  const float step = dark ? 0.02F : -0.02F;
  const float sat = dark ? saturation_for(Base::Dark, *hue, 0.84F, 3.0F) : 0.95F;
  const float saturation = (0.6F + 0.4F * clamp_unit(vividness)) * sat;
  // These are the two greys `text_on` chooses between; change them in both places, or the contrast
  // tested here is not that of the text drawn.
  const double text = luminance(grey(dark ? 18 : 250));
  for (int i = 0; i <= 8; ++i) {
    // On Dark the last step would reach 1.0 and is held at 0.98.
    const float value = std::clamp(start + step * static_cast<float>(i), 0.05F, 0.98F);
    const Colour candidate = opaque(*hue, saturation, value);
    if (reaches(candidate, text, 4.5)) {
      return candidate;
    }
  }
  return opaque(*hue, saturation, start);
}

// Takes whichever grey contrasts more with the fill; a tie goes to the dark text.
Colour text_on(double fill_luminance) {
  const Colour dark_text = grey(18);
  const Colour light_text = grey(250);
  const double with_dark = contrast_ratio(fill_luminance, luminance(dark_text));
  const double with_light = contrast_ratio(fill_luminance, luminance(light_text));
  return with_dark < with_light ? light_text : dark_text;
}

// Judges the finished fill rather than the base, so the better text grey is chosen even when
// `filled` ran out of steps and returned its starting value.
Colour on_filled(Tone tone, Base base, float vividness) {
  return text_on(luminance(filled(tone, base, vividness)));
}

namespace {

// Makes a context current for the life of the guard.
class MakeCurrent {
 public:
  explicit MakeCurrent(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(context);
  }
  ~MakeCurrent() { ImGui::SetCurrentContext(previous_); }
  // A copy would switch the context back a second time, at a moment unrelated to the scope it was
  // made for.
  MakeCurrent(const MakeCurrent&) = delete;
  MakeCurrent& operator=(const MakeCurrent&) = delete;

 private:
  ImGuiContext* previous_;
};

// The installed styles and the theme preference of one context.
struct Themes {
  // A context that was never dressed starts from the reference styles. They reach ImGui only once
  // `install` runs.
  Style dark = reference_style(Base::Dark);
  Style light = reference_style(Base::Light);
  Base preference = Base::Dark;

  Style& of(Base base) { return base == Base::Dark ? dark : light; }
};

// The visuals of the `apply` scopes alive in one context, innermost last.
struct AreaVisuals {
  std::vector<Visuals> stack;
};

// Looks in the current context, so code acting on another context must make that one current
// first, as `dress` and the `Applied` destructor do.
Themes& themes() { return toolkit::memory::slot<Themes>(ImHashStr("dockwork::accent::themes")); }

AreaVisuals& area_visuals() {
  return toolkit::memory::slot<AreaVisuals>(ImHashStr("dockwork::accent::areas"));
}

Stroke stroke(float width, Colour colour) { return Stroke{width, colour}; }

WidgetVisuals widget(std::uint8_t fill, std::uint8_t weak_fill, Stroke background,
                     Stroke foreground, float expansion) {
  return WidgetVisuals{grey(fill), grey(weak_fill), background, foreground, 0.0F, expansion};
}

// The rows are matched to the widget states by position alone, so swapping two rows swaps the
// looks of two states without a compile error.
Widgets reference_widgets(Base base) {
  const Stroke none;
  if (base == Base::Dark) {
    return Widgets{
        widget(27, 27, stroke(1.0F, grey(60)), stroke(1.0F, grey(140)), 0.0F),
        widget(60, 60, none, stroke(1.0F, grey(180)), 0.0F),
        widget(70, 70, stroke(1.0F, grey(150)), stroke(1.5F, grey(240)), 1.0F),
        widget(55, 55, stroke(1.0F, grey(255)), stroke(2.0F, grey(255)), 1.0F),
        widget(27, 45, stroke(1.0F, grey(60)), stroke(1.0F, grey(210)), 0.0F),
    };
  }
  return Widgets{
      widget(248, 248, stroke(1.0F, grey(190)), stroke(1.0F, grey(80)), 0.0F),
      widget(230, 230, none, stroke(1.0F, grey(60)), 0.0F),
      widget(220, 220, stroke(1.0F, grey(105)), stroke(1.5F, grey(0)), 1.0F),
      widget(165, 165, stroke(1.0F, grey(0)), stroke(2.0F, grey(0)), 1.0F),
      widget(220, 220, stroke(1.0F, grey(160)), stroke(1.0F, grey(0)), 0.0F),
  };
}

Visuals reference_visuals(Base base) {
  const bool dark = base == Base::Dark;
  Visuals visuals;
  visuals.dark_mode = dark;
  visuals.widgets = reference_widgets(base);
  visuals.selection_fill = dark ? Colour{0, 92, 128, 255} : Colour{144, 209, 255, 255};
  visuals.selection_stroke =
      stroke(1.0F, dark ? Colour{192, 222, 255, 255} : Colour{0, 83, 125, 255});
  visuals.hyperlink = dark ? Colour{90, 170, 255, 255} : Colour{0, 155, 255, 255};
  // Meant to be added to what lies beneath, hence the zero alpha. `additive_as_straight` converts
  // it before ImGui sees it.
  visuals.faint_background = Colour{5, 5, 5, 0};
  visuals.extreme_background = grey(dark ? 10 : 255);
  visuals.panel_fill = grey(reference_panel_grey(base));
  visuals.window_fill = grey(reference_panel_grey(base));
  return visuals;
}

// The pointers lead into the argument and are good only while it lives. Changes made to every
// state go through this list, so a state left out of it would keep its reference look.
std::array<WidgetVisuals*, 5> states(Widgets& widgets) {
  return {&widgets.non_interactive, &widgets.inactive, &widgets.hovered, &widgets.active,
          &widgets.open};
}

// Backgrounds warmed and moved towards the theme's side, so that panels,
// fields and widget fills keep their order of brightness.
void shift_backgrounds(Visuals& visuals, Base base, float vividness) {
  // Runs from 0.03 to 0.08. At vividness 0 the panel therefore equals `panel_background`, the
  // colour the accents are measured against.
  const float saturation = 0.03F + 0.05F * clamp_unit(vividness);
  for (Colour* colour : {&visuals.panel_fill, &visuals.window_fill, &visuals.faint_background,
                         &visuals.extreme_background}) {
    *colour = warmed(*colour, base, saturation);
  }
  for (WidgetVisuals* state : states(visuals.widgets)) {
    state->fill = warmed(state->fill, base, saturation);
    state->weak_fill = warmed(state->weak_fill, base, saturation);
  }
}

// Dark text is lifted so it reads on the brighter dark panels; light text
// only makes the round trip through gamma HSV.
void lift_foregrounds(Visuals& visuals, Base base) {
  for (WidgetVisuals* state : states(visuals.widgets)) {
    Hsva hsva = toolkit::to_hsva(state->foreground_stroke.colour);
    if (base == Base::Dark) {
      // Grey 140 goes from 0.549 to 0.749, about grey 191, while 240 and above stop at white.
      hsva.v = std::min(hsva.v + 0.2F, 1.0F);
    }
    state->foreground_stroke.colour = toolkit::to_colour(hsva);
  }
}

// Of these values only the radii are passed on by `write_visuals`; the shadows stay in the
// `Visuals` for code that reads them there.
void round_shapes(Visuals& visuals) {
  for (WidgetVisuals* state : states(visuals.widgets)) {
    state->corner_radius = 6.0F;
  }
  visuals.window_corner_radius = 7.0F;
  visuals.menu_corner_radius = 6.0F;
  const Shadow shadow{Vec2{0.0F, 2.0F}, 8.0F, 0.0F, Colour{0, 0, 0, 48}};
  visuals.window_shadow = shadow;
  visuals.popup_shadow = shadow;
}

Spacing dressed_spacing(const Spacing& reference) {
  // Starting from a copy keeps what is not set below, such as the width of `interact_size`.
  Spacing spacing = reference;
  spacing.item_spacing = Vec2{8.0F, 4.0F};
  spacing.button_padding = Vec2{7.0F, 3.0F};
  spacing.interact_size.y = 24.0F;
  spacing.window_margin = 10.0F;
  spacing.indent = 18.0F;
  spacing.icon_width = 18.0F;
  spacing.icon_width_inner = 10.8F;
  return spacing;
}

ImVec4 vec4(Colour colour) { return toolkit::to_vec4(colour); }

// ImGui blends straight alpha and cannot add; white at a matching alpha
// lightens dark panels about as much as the additive colour would.
ImVec4 additive_as_straight(Colour colour) {
  // The colour's own alpha is ignored, being zero for an additive colour. Grey 5 becomes white at
  // 5 / 255, an alpha of about 0.02.
  const std::uint8_t strongest = std::max({colour.r, colour.g, colour.b});
  return ImVec4(1.0F, 1.0F, 1.0F, static_cast<float>(strongest) / 255.0F);
}

// Slots not named here keep what the array already holds. ImGui has a single text colour for all
// widget states, so the non-interactive one serves for button labels as well.
void write_frame_colours(const Widgets& widgets, ImVec4* colours) {
  const auto set = [colours](std::initializer_list<ImGuiCol> slots, Colour colour) {
    for (ImGuiCol slot : slots) {
      colours[slot] = vec4(colour);
    }
  };
  set({ImGuiCol_Button, ImGuiCol_ResizeGrip, ImGuiCol_Tab, ImGuiCol_TabUnfocused},
      widgets.inactive.weak_fill);
  set({ImGuiCol_ButtonHovered, ImGuiCol_HeaderHovered, ImGuiCol_FrameBgHovered,
       ImGuiCol_ResizeGripHovered, ImGuiCol_TabHovered},
      widgets.hovered.weak_fill);
  set({ImGuiCol_ButtonActive, ImGuiCol_HeaderActive, ImGuiCol_FrameBgActive,
       ImGuiCol_ResizeGripActive, ImGuiCol_TabActive},
      widgets.active.weak_fill);
  set({ImGuiCol_Header, ImGuiCol_TabUnfocusedActive}, widgets.open.weak_fill);
  set({ImGuiCol_ScrollbarGrab, ImGuiCol_SliderGrab}, widgets.inactive.fill);
  set({ImGuiCol_ScrollbarGrabHovered}, widgets.hovered.fill);
  set({ImGuiCol_ScrollbarGrabActive, ImGuiCol_SliderGrabActive}, widgets.active.fill);
  set({ImGuiCol_CheckMark}, widgets.inactive.foreground_stroke.colour);
  set({ImGuiCol_Text}, widgets.non_interactive.foreground_stroke.colour);
  set({ImGuiCol_Border, ImGuiCol_Separator}, widgets.non_interactive.background_stroke.colour);
  set({ImGuiCol_SeparatorHovered}, widgets.hovered.background_stroke.colour);
  set({ImGuiCol_SeparatorActive}, widgets.active.background_stroke.colour);
}

// The colours and corner radii ImGui has slots for. Panels are the
// application's own windows, "windows" its pop-ups and floating windows.
void write_visuals(const Visuals& visuals, ImGuiStyle& style) {
  // Touches colours and radii but no spacing, so `apply` can call it on the live style in the
  // middle of a frame without moving the layout.
  ImVec4* colours = style.Colors;
  write_frame_colours(visuals.widgets, colours);
  for (ImGuiCol slot : {ImGuiCol_WindowBg, ImGuiCol_MenuBarBg}) {
    colours[slot] = vec4(visuals.panel_fill);
  }
  for (ImGuiCol slot :
       {ImGuiCol_PopupBg, ImGuiCol_TitleBg, ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed}) {
    colours[slot] = vec4(visuals.window_fill);
  }
  colours[ImGuiCol_FrameBg] = vec4(visuals.extreme_background);
  colours[ImGuiCol_TableRowBgAlt] = additive_as_straight(visuals.faint_background);
  colours[ImGuiCol_TextSelectedBg] = vec4(visuals.selection_fill);
  // ImGui has one radius per kind of shape, not per state, so a single state has to stand for all
  // of them.
  style.FrameRounding = visuals.widgets.inactive.corner_radius;
  style.GrabRounding = visuals.widgets.inactive.corner_radius;
  style.TabRounding = visuals.widgets.active.corner_radius;
  style.WindowRounding = visuals.window_corner_radius;
  style.PopupRounding = visuals.menu_corner_radius;
}

void write_spacing(const Spacing& spacing, ImGuiStyle& style) {
  style.ItemSpacing = ImVec2(spacing.item_spacing.x, spacing.item_spacing.y);
  style.FramePadding = ImVec2(spacing.button_padding.x, spacing.button_padding.y);
  style.WindowPadding = ImVec2(spacing.window_margin, spacing.window_margin);
  style.IndentSpacing = spacing.indent;
}

// ImGui's style has no colour for text on a selection: the toolkit's text fields keep it.
void write_selected_text(const Visuals& visuals) {
  // This colour lives outside ImGuiStyle, so each write of visuals to the live style needs this
  // call beside it; otherwise selected text would keep the colour of a scope that has ended.
  toolkit::text_field::set_selected_text_colour(toolkit::to_imu32(visuals.selection_stroke.colour));
}

// Shows the preferred theme, under the visuals of the innermost `apply`.
void install() {
  // Replaces the entire style, so values set directly on ImGuiStyle elsewhere are lost here.
  ImGui::GetStyle() = to_imgui(themes().of(themes().preference));
  const std::vector<Visuals>& stack = area_visuals().stack;
  if (!stack.empty()) {
    // Only the look of the open scope is laid on top; spacing comes from the theme just installed.
    write_visuals(stack.back(), ImGui::GetStyle());
  }
  write_selected_text(stack.empty() ? themes().of(themes().preference).visuals : stack.back());
}

// The enclosing visuals with every widget state recoloured around the tint.
Visuals applied_visuals(Visuals visuals, Colour accent, Colour tint, Colour fill, Colour on_fill) {
  // Whatever is not assigned here, including `dark_mode`, the text strokes of the widget states
  // and the field background, is inherited from the enclosing visuals.
  visuals.panel_fill = tint;
  visuals.window_fill = tint;
  Widgets& widgets = visuals.widgets;
  widgets.non_interactive.fill = tint;
  widgets.non_interactive.weak_fill = tint;
  const auto recolour = [&](WidgetVisuals& state, float towards_fill, float stroke_width) {
    state.fill = blend(tint, fill, towards_fill);
    state.weak_fill = state.fill;
    state.background_stroke = Stroke{stroke_width, accent};
  };
  // The share of fill grows with interaction. For a channel with tint 40 and fill 200, an idle
  // widget gets 62, a hovered or open one 82 and a pressed one 98.
  recolour(widgets.inactive, 0.14F, 1.0F);
  recolour(widgets.hovered, 0.26F, 1.5F);
  recolour(widgets.open, 0.26F, 1.5F);
  recolour(widgets.active, 0.36F, 1.5F);
  visuals.selection_fill = fill;
  visuals.selection_stroke.colour = on_fill;
  visuals.hyperlink = accent;
  return visuals;
}

}  // namespace

Style reference_style(Base base) {
  Style style;
  style.visuals = reference_visuals(base);
  // ImGui's own sizes, with its 13-pixel built-in font for every text style.
  style.spacing =
      Spacing{Vec2{8.0F, 4.0F}, Vec2{4.0F, 3.0F}, Vec2{40.0F, 19.0F}, 8.0F, 21.0F, 14.0F, 8.0F};
  style.text_styles = {
      {TextStyleName::Small, 13.0F, FontFamily::Proportional},
      {TextStyleName::Body, 13.0F, FontFamily::Proportional},
      {TextStyleName::Monospace, 13.0F, FontFamily::Monospace},
      {TextStyleName::Button, 13.0F, FontFamily::Proportional},
      {TextStyleName::Heading, 13.0F, FontFamily::Proportional},
  };
  style.animation_time = 1.0F / 12.0F;
  return style;
}

Style dressed(Base base, float vividness) {
  // Beginning from the reference each time makes repeated calls harmless: shifting an already
  // dressed style would warm and brighten it again with every change of vividness.
  Style style = reference_style(base);
  shift_backgrounds(style.visuals, base, vividness);
  lift_foregrounds(style.visuals, base);
  round_shapes(style.visuals);
  style.spacing = dressed_spacing(style.spacing);
  style.text_styles = {
      {TextStyleName::Heading, 18.0F, FontFamily::Proportional},
      {TextStyleName::Body, 14.0F, FontFamily::Proportional},
      {TextStyleName::Button, 14.0F, FontFamily::Proportional},
      {TextStyleName::Small, 11.5F, FontFamily::Proportional},
      {TextStyleName::Monospace, 13.0F, FontFamily::Monospace},
  };
  style.animation_time = 0.12F;
  return style;
}

// The stock ImGui colours come first to give every slot a value fitting the base, and the style's
// own are written over them. Reversed, the stock colours would wipe out the style's.
ImGuiStyle to_imgui(const Style& style) {
  ImGuiStyle imgui;
  if (style.visuals.dark_mode) {
    ImGui::StyleColorsDark(&imgui);
  } else {
    ImGui::StyleColorsLight(&imgui);
  }
  write_visuals(style.visuals, imgui);
  write_spacing(style.spacing, imgui);
  return imgui;
}

// Rebuilds both styles, discarding anything stored by `set_style`, but keeps the theme preference
// and the open `apply` scopes. The guard comes first because the lookup of the themes depends on
// the current context.
void dress(ImGuiContext& context, float vividness) {
  const MakeCurrent current(&context);
  Themes& installed = themes();
  installed.dark = dressed(Base::Dark, vividness);
  installed.light = dressed(Base::Light, vividness);
  install();
}

const Style& style(Base base) { return themes().of(base); }

// The preferred theme is reinstalled even when the other one was changed, so switching later needs
// no further step.
void set_style(Base base, const Style& style) {
  themes().of(base) = style;
  install();
}

Base theme() { return themes().preference; }

// Inside an `apply` scope the area keeps its colours, since the stack holds finished copies; the
// new theme's colours show once the scopes have ended.
void set_theme(Base base) {
  themes().preference = base;
  install();
}

// The reference may point into the stack, so it must not be kept across an `apply` or the end of a
// scope.
const Visuals& visuals() {
  const std::vector<Visuals>& stack = area_visuals().stack;
  return stack.empty() ? style(theme()).visuals : stack.back();
}

// Inside an `apply` scope this is the base of the enclosing theme, not the one passed to `apply`,
// because the area's visuals inherit `dark_mode`.
Base current_base() { return visuals().dark_mode ? Base::Dark : Base::Light; }

Applied::Applied(Applied&& other) noexcept : context_(other.context_), depth_(other.depth_) {
  // The emptied source does nothing when destroyed, so a scope ends once however often its guard
  // is moved.
  other.context_ = nullptr;
}

Applied::~Applied() {
  if (context_ == nullptr) {
    return;
  }
  // The scope ends in the context it was opened in, even if another is current by now.
  const MakeCurrent current(context_);
  std::vector<Visuals>& stack = area_visuals().stack;
  assert(stack.size() == depth_ + 1 && "apply scopes must end innermost first");
  // The minimum keeps `resize` from growing the stack with default visuals. With asserts off,
  // ending an outer scope of depth 0 first empties a stack of two, and the inner one, depth 1,
  // then leaves it empty.
  stack.resize(std::min(stack.size(), depth_));
  // Must follow the shrinking, as `visuals` now yields the enclosing scope or, on an empty stack,
  // the theme.
  write_visuals(visuals(), ImGui::GetStyle());
  write_selected_text(visuals());
}

// Call it inside a window and before the area's content, since the tint is drawn at once and later
// items land on top. Keep the returned guard for as long as the area is being drawn; a discarded
// one ends the scope immediately.
Applied apply(const Area& area, Tone tone, Base base, float vividness) {
  const Colour tint = tinted(tone, base, vividness);
  ImGui::GetWindowDrawList()->AddRectFilled(area.min, area.max, toolkit::to_imu32(tint));
  // Built as a separate value before the push, because `visuals` may refer to an element of the
  // very stack that is about to grow.
  Visuals area_look =
      applied_visuals(visuals(), accent(tone, base, vividness), tint, filled(tone, base, vividness),
                      on_filled(tone, base, vividness));
  std::vector<Visuals>& stack = area_visuals().stack;
  stack.push_back(std::move(area_look));
  write_visuals(stack.back(), ImGui::GetStyle());
  write_selected_text(stack.back());
  // The depth is the stack's size before the push, which is the size the destructor cuts it back
  // to.
  return Applied(ImGui::GetCurrentContext(), stack.size() - 1);
}

}  // namespace dockwork::accent
