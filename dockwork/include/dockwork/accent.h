// Accent colours that keep readable contrast on the panels, the dark and light
// themes of the whole interface, and their application to one area.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <vector>

#include "dockwork/panel.h"
#include "toolkit/colour.h"

namespace dockwork::accent {

using toolkit::Colour;

enum class Base { Dark, Light };

enum class Tone { Blue, Violet, Green, Amber, Teal, Grey };

// Colour functions. Vividness is clamped to 0..1 first (NaN counts as 0); 1 is
// the strongest tint. Nothing is cached: each call searches a few dozen
// candidates at most.

// The saturation for a colour of this hue and value: on Dark the most vivid of
// 30 steps that still reaches `minimum_contrast` against the tinted panel,
// 0.2 when none does; on Light always 0.95.
float saturation_for(Base base, float hue, float value, float minimum_contrast);
// The strong accent for text, outlines and markers on the tinted panel.
Colour accent(Tone tone, Base base, float vividness);
// A background lightly tinted with the tone.
Colour tinted(Tone tone, Base base, float vividness);
// A strong fill that carries text (selection, badges).
Colour filled(Tone tone, Base base, float vividness);
// The text colour for `filled`: grey 18 or grey 250, whichever contrasts more
// (grey 18 on a tie).
Colour on_filled(Tone tone, Base base, float vividness);
// The same choice for any fill, by its luminance.
Colour text_on(double fill_luminance);

// The panel background every contrast search measures against: the base's
// reference panel grey, warmed slightly.
Colour panel_background(Base base);
// WCAG 2 relative luminance of the bytes.
double luminance(Colour colour);
// (lighter + 0.05) / (darker + 0.05).
double contrast_ratio(double luminance_a, double luminance_b);
// Each of the four bytes moved `t` of the way from `from` to `to`, rounded.
Colour blend(Colour from, Colour to, float t);

// The look of the interface. ImGui's own style cannot hold all of it (strokes
// and weak fills per widget state, shadows, text styles), so the full style is
// kept here and the parts ImGui knows are written into its style.

struct Vec2 {
  float x = 0;
  float y = 0;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

// A line: no line at all when the width is 0.
struct Stroke {
  float width = 0;
  Colour colour{0, 0, 0, 0};
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

// How a widget looks in one state.
struct WidgetVisuals {
  Colour fill;
  // The fill of buttons and other widgets that may go without a frame.
  Colour weak_fill;
  Stroke background_stroke;
  // Text and marks drawn on the widget.
  Stroke foreground_stroke;
  float corner_radius = 0;
  // How much the widget's shape grows in this state.
  float expansion = 0;
  friend bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

struct Widgets {
  WidgetVisuals non_interactive;
  WidgetVisuals inactive;
  WidgetVisuals hovered;
  WidgetVisuals active;
  WidgetVisuals open;
  friend bool operator==(const Widgets&, const Widgets&) = default;
};

struct Shadow {
  Vec2 offset;
  float blur = 0;
  float spread = 0;
  Colour colour{0, 0, 0, 0};
  friend bool operator==(const Shadow&, const Shadow&) = default;
};

struct Visuals {
  bool dark_mode = true;
  Widgets widgets;
  Colour selection_fill;
  // The stroke's colour is that of text on a selection.
  Stroke selection_stroke;
  Colour hyperlink;
  // Premultiplied and additive (alpha 0): stripes on whatever lies below.
  Colour faint_background{5, 5, 5, 0};
  // The background of text fields.
  Colour extreme_background;
  Colour panel_fill;
  Colour window_fill;
  float window_corner_radius = 0;
  float menu_corner_radius = 0;
  Shadow window_shadow;
  Shadow popup_shadow;
  friend bool operator==(const Visuals&, const Visuals&) = default;
};

struct Spacing {
  Vec2 item_spacing;
  Vec2 button_padding;
  // The least size of an interactive element.
  Vec2 interact_size;
  float window_margin = 0;
  float indent = 0;
  float icon_width = 0;
  float icon_width_inner = 0;
  friend bool operator==(const Spacing&, const Spacing&) = default;
};

enum class TextStyleName { Small, Body, Monospace, Button, Heading };
enum class FontFamily { Proportional, Monospace };

struct TextStyle {
  TextStyleName name = TextStyleName::Body;
  float size = 0;
  FontFamily family = FontFamily::Proportional;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct Style {
  Visuals visuals;
  Spacing spacing;
  std::vector<TextStyle> text_styles;
  float animation_time = 0;
  friend bool operator==(const Style&, const Style&) = default;
};

// The toolkit's default dark or light style, which `dress` starts from.
Style reference_style(Base base);
// The style `dress` installs for `base`.
Style dressed(Base base, float vividness);
// ImGui's default style of the same darkness with every field of `style` that
// ImGui has written into it.
ImGuiStyle to_imgui(const Style& style);

// Installs the dressed styles of both bases into `context`, replacing what an
// earlier call or `set_style` put there; the theme preference picks the one
// ImGui shows.
void dress(ImGuiContext& context, float vividness);

// The current context's installed styles and theme preference. Until the first
// `dress` the styles are the reference styles and the preference is Dark.
const Style& style(Base base);
// Replaces the installed style of `base`; ImGui shows it at once when `base`
// is the preferred theme.
void set_style(Base base, const Style& style);
Base theme();
// Sets the theme preference and shows that theme's style.
void set_theme(Base base);

// The visuals in force here: those of the innermost `apply`, else those of the
// preferred theme.
const Visuals& visuals();
// Dark when the visuals in force are dark.
Base current_base();

// While it lives, the visuals `apply` gave its area; the enclosing visuals come
// back when it is destroyed. Scopes end in the reverse order of their making.
class [[nodiscard]] Applied {
 public:
  Applied(Applied&& other) noexcept;
  Applied& operator=(Applied&&) = delete;
  Applied(const Applied&) = delete;
  Applied& operator=(const Applied&) = delete;
  ~Applied();

 private:
  friend Applied apply(const Area& area, Tone tone, Base base, float vividness);
  Applied(ImGuiContext* context, std::size_t depth) : context_(context), depth_(depth) {}

  ImGuiContext* context_;
  std::size_t depth_;
};

// Paints the area's rectangle with `tinted` (drawn in the current window, so
// everything drawn afterwards lies on it) and recolours the widgets drawn
// while the returned scope lives, in this area and in areas nested in it.
Applied apply(const Area& area, Tone tone, Base base, float vividness);

}  // namespace dockwork::accent
