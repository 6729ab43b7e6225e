// Accent colours, the dressed themes, `apply` on an area, `top` and
// `is_active`.
#include "dockwork/accent.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "test_support/headless.h"

namespace dockwork::accent {
namespace {

using test_support::Headless;
using toolkit::grey;

// Kept by hand: a tone missing here would be passed over by the clamping and contrast tests.
constexpr std::array<Tone, 6> all_tones{Tone::Blue,  Tone::Violet, Tone::Green,
                                        Tone::Amber, Tone::Teal,   Tone::Grey};
constexpr std::array<Base, 2> both_bases{Base::Dark, Base::Light};

// Each cast keeps the low eight bits of the shifted number, so 0xE0BD36 gives red 0xE0, green 0xBD
// and blue 0x36. Alpha is fixed at 255.
Colour hex(unsigned rgb) {
  return Colour{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                static_cast<std::uint8_t>(rgb), 255};
}

std::string describe(Colour colour) {
  char text[32];
  std::snprintf(text, sizeof text, "#%02X%02X%02X/%d", colour.r, colour.g, colour.b, colour.a);
  return text;
}

// Results may move by one step in a channel with the order of float operations.
::testing::AssertionResult within_one_step(Colour actual, Colour expected) {
  // Taking the channels as int lets 0 minus 1 give -1, which abs turns into 1; the byte type could
  // not hold it.
  const auto close = [](int a, int b) { return std::abs(a - b) <= 1; };
  if (close(actual.r, expected.r) && close(actual.g, expected.g) && close(actual.b, expected.b) &&
      close(actual.a, expected.a)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << describe(actual) << " is not within one step of " << describe(expected);
}

using ColourFunction = std::function<Colour(Tone, Base, float)>;

struct Named {
  const char* name;
  ColourFunction function;
};

const std::array<Named, 4> colour_functions{{
    {"accent", accent},
    {"tinted", tinted},
    {"filled", filled},
    {"on_filled", on_filled},
}};

TEST(Accent, AmberAtFullVividnessGivesTheKnownColours) {
  struct Case {
    Base base;
    const char* function;
    Colour expected;
  };
  // The function field must be spelled as in colour_functions, because a check runs where the two
  // names match.
  const Case cases[] = {
      {Base::Dark, "accent", hex(0xE0BD36)},  {Base::Dark, "tinted", hex(0x28251E)},
      {Base::Dark, "filled", hex(0xD6B433)},  {Base::Dark, "on_filled", grey(18)},
      {Base::Light, "accent", hex(0x7F6A1B)}, {Base::Light, "tinted", hex(0xF3EFE7)},
      {Base::Light, "filled", hex(0x705D16)}, {Base::Light, "on_filled", grey(250)},
  };
  for (const Case& c : cases) {
    for (const Named& named : colour_functions) {
      // Made a std::string so that == compares the characters; on two char pointers it would
      // compare addresses.
      if (std::string(named.name) == c.function) {
        EXPECT_TRUE(within_one_step(named.function(Tone::Amber, c.base, 1.0F), c.expected))
            << c.function << (c.base == Base::Dark ? " on Dark" : " on Light");
      }
    }
  }
}

// The weights are those the Apply test expects for inactive, for hovered and open, and for active
// widgets. Worked for red at 0.14: the tint has 0x28 = 40 and the fill 0xD6 = 214, so 40 + 0.14 *
// 174 = 64.36, which rounds to 64 = 0x40.
TEST(Accent, ApplyBlendsOfTheDarkAmberTintTowardsItsFill) {
  const Colour tint = tinted(Tone::Amber, Base::Dark, 1.0F);
  const Colour fill = filled(Tone::Amber, Base::Dark, 1.0F);
  EXPECT_TRUE(within_one_step(blend(tint, fill, 0.14F), hex(0x403921)));
  EXPECT_TRUE(within_one_step(blend(tint, fill, 0.26F), hex(0x554A23)));
  EXPECT_TRUE(within_one_step(blend(tint, fill, 0.36F), hex(0x675826)));
}

// Halfway from 0 to 255 is 127.5 and has to come out as 128, so cutting off the fraction would
// fail. The weights 0 and 1 must give back the two ends exactly, alpha included.
TEST(Accent, BlendRoundsEveryChannelIncludingAlpha) {
  EXPECT_EQ(blend(Colour{0, 0, 0, 0}, Colour{255, 255, 255, 255}, 0.5F),
            (Colour{128, 128, 128, 128}));
  EXPECT_EQ(blend(Colour{10, 20, 30, 40}, Colour{200, 100, 0, 255}, 0.0F),
            (Colour{10, 20, 30, 40}));
  EXPECT_EQ(blend(Colour{10, 20, 30, 40}, Colour{200, 100, 0, 255}, 1.0F),
            (Colour{200, 100, 0, 255}));
}

TEST(Accent, PanelBackgroundsAreTheWarmedReferenceGreys) {
  EXPECT_TRUE(within_one_step(panel_background(Base::Dark), hex(0x282727)));
  EXPECT_TRUE(within_one_step(panel_background(Base::Light), hex(0xF3F1F0)));
}

// WCAG relative luminance weights linear red, green and blue by 0.2126, 0.7152 and 0.0722. On the
// straight part of the curve a byte is divided by 255 and by 12.92, together 3294.6.
TEST(Accent, LuminanceAndContrastFollowTheWcagDefinition) {
  EXPECT_DOUBLE_EQ(luminance(grey(0)), 0.0);
  EXPECT_NEAR(luminance(grey(255)), 1.0, 1e-9);
  // Bytes of 10 and less are on the straight part of the curve.
  EXPECT_NEAR(luminance(Colour{0, 10, 0, 255}), 0.7152 * 10 / 3294.6, 1e-12);
  EXPECT_NEAR(luminance(Colour{255, 0, 0, 255}), 0.2126, 1e-6);
  // Both luminances get 0.05 added before the division, so white on black gives 1.05 / 0.05 = 21,
  // the largest ratio.
  EXPECT_NEAR(contrast_ratio(1.0, 0.0), 21.0, 1e-12);
  EXPECT_DOUBLE_EQ(contrast_ratio(0.2, 0.7), contrast_ratio(0.7, 0.2));
}

TEST(Accent, VividnessOutsideZeroToOneIsClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Named& named : colour_functions) {
    for (Tone tone : all_tones) {
      for (Base base : both_bases) {
        const Colour at_zero = named.function(tone, base, 0.0F);
        const Colour at_one = named.function(tone, base, 1.0F);
        EXPECT_EQ(named.function(tone, base, -0.5F), at_zero) << named.name;
        EXPECT_EQ(named.function(tone, base, -1e9F), at_zero) << named.name;
        // NaN compares false with both limits, so a plain std::clamp would pass it through; here
        // it has to count as zero.
        EXPECT_EQ(named.function(tone, base, nan), at_zero) << named.name;
        EXPECT_EQ(named.function(tone, base, 1.5F), at_one) << named.name;
        EXPECT_EQ(named.function(tone, base, 1e9F), at_one) << named.name;
      }
    }
  }
  for (Base base : both_bases) {
    EXPECT_EQ(dressed(base, -3.0F), dressed(base, 0.0F));
    EXPECT_EQ(dressed(base, 7.0F), dressed(base, 1.0F));
  }
}

TEST(Accent, VividnessChangesTheTonedColours) {
  // Without this the clamping test above could pass on constant functions.
  for (Base base : both_bases) {
    // Amber is used because the Grey tone has to ignore vividness, as the next test checks.
    EXPECT_NE(accent(Tone::Amber, base, 0.0F), accent(Tone::Amber, base, 1.0F));
    EXPECT_NE(tinted(Tone::Amber, base, 0.0F), tinted(Tone::Amber, base, 1.0F));
    EXPECT_NE(filled(Tone::Amber, base, 0.0F), filled(Tone::Amber, base, 1.0F));
    EXPECT_NE(dressed(base, 0.0F), dressed(base, 1.0F));
  }
}

TEST(Accent, GreyToneGivesFixedGreys) {
  struct Case {
    Base base;
    Colour accent, filled, on_filled;
  };
  const Case cases[] = {
      {Base::Dark, grey(185), grey(180), grey(18)},
      {Base::Light, grey(85), grey(115), grey(250)},
  };
  for (const Case& c : cases) {
    for (float vividness : {0.0F, 0.4F, 1.0F}) {
      EXPECT_EQ(accent(Tone::Grey, c.base, vividness), c.accent);
      EXPECT_EQ(filled(Tone::Grey, c.base, vividness), c.filled);
      EXPECT_EQ(on_filled(Tone::Grey, c.base, vividness), c.on_filled);
      EXPECT_EQ(tinted(Tone::Grey, c.base, vividness), panel_background(c.base));
    }
  }
}

// 4.5 is the WCAG AA minimum for normal text. The accent is measured against the panel background,
// the fill against the text placed on it.
TEST(Accent, TonedColoursReachTheirContrast) {
  for (Tone tone : all_tones) {
    for (Base base : both_bases) {
      const double panel = luminance(panel_background(base));
      const Colour strong = accent(tone, base, 1.0F);
      const Colour fill = filled(tone, base, 1.0F);
      const Colour text = on_filled(tone, base, 1.0F);
      EXPECT_GE(contrast_ratio(luminance(strong), panel), 4.5) << static_cast<int>(tone);
      EXPECT_GE(contrast_ratio(luminance(fill), luminance(text)), 4.5) << static_cast<int>(tone);
    }
  }
}

TEST(Accent, SaturationSearchTakesTheFirstStepThatReachesTheContrast) {
  const double panel = luminance(panel_background(Base::Dark));
  const auto reaches = [panel](float hue, float saturation, float value, double minimum) {
    const Colour colour = toolkit::to_colour(toolkit::Hsva{hue, saturation, value, 1.0F});
    return contrast_ratio(luminance(colour), panel) >= minimum;
  };
  for (float hue : {0.60F, 0.79F, 0.36F, 0.11F, 0.47F}) {
    for (float value : {0.84F, 0.88F}) {
      const float saturation = saturation_for(Base::Dark, hue, value, 4.5F);
      EXPECT_TRUE(reaches(hue, saturation, value, 4.5)) << hue;
      // On the dark base the search comes down from 0.95 in steps of 0.025. A result of 0.9
      // therefore means that 0.925 was still short of the contrast; at 0.95 itself there is no
      // earlier step to test.
      if (saturation < 0.95F) {
        EXPECT_FALSE(reaches(hue, saturation + 0.025F, value, 4.5)) << hue;
      }
    }
  }
  // Lowering saturation brightens a deep blue, but not enough for 7:1.
  EXPECT_LT(saturation_for(Base::Dark, 0.66F, 0.7F, 4.5F), 0.95F);
  EXPECT_FLOAT_EQ(saturation_for(Base::Dark, 0.66F, 0.7F, 7.0F), 0.2F);
  // At value 0.1 no saturation is bright enough against the dark panel, so the answer is the lower
  // end, 0.2. Against the light panel the same dark colour passes with 0.95, and an unreachable
  // 21:1 also yields 0.95.
  EXPECT_FLOAT_EQ(saturation_for(Base::Dark, 0.11F, 0.1F, 4.5F), 0.2F);
  EXPECT_FLOAT_EQ(saturation_for(Base::Light, 0.11F, 0.1F, 4.5F), 0.95F);
  EXPECT_FLOAT_EQ(saturation_for(Base::Light, 0.60F, 0.88F, 21.0F), 0.95F);
}

TEST(Accent, TextOnAFillPicksDarkTextOnATie) {
  const double dark = luminance(grey(18));
  const double light = luminance(grey(250));
  // The fill luminance that contrasts equally with both texts, found exactly.
  double tie = std::sqrt((dark + 0.05) * (light + 0.05)) - 0.05;
  // The start comes from setting (tie + 0.05) / (dark + 0.05) equal to (light + 0.05) / (tie +
  // 0.05). Rounding can leave the two ratios slightly apart, so the loop moves tie one
  // representable double at a time: up when the contrast with the dark text is the smaller, since
  // a brighter fill raises it, and down otherwise.
  for (int step = 0; step < 64 && contrast_ratio(tie, dark) != contrast_ratio(tie, light); ++step) {
    tie = contrast_ratio(tie, dark) < contrast_ratio(tie, light) ? std::nextafter(tie, 1.0)
                                                                 : std::nextafter(tie, 0.0);
  }
  // Without an exact tie the next check would not test the tie rule.
  ASSERT_EQ(contrast_ratio(tie, dark), contrast_ratio(tie, light));
  EXPECT_EQ(text_on(tie), grey(18));
  EXPECT_EQ(text_on(tie + 1e-6), grey(18));
  EXPECT_EQ(text_on(tie - 1e-6), grey(250));
  EXPECT_EQ(text_on(0.0), grey(250));
  EXPECT_EQ(text_on(1.0), grey(18));
}

TEST(Dress, PanelFillsAtBothEndsOfVividness) {
  struct Case {
    Base base;
    float vividness;
    Colour panel;
  };
  const Case cases[] = {
      {Base::Dark, 1.0F, hex(0x282726)},
      {Base::Light, 1.0F, hex(0xF3EEEA)},
      {Base::Dark, 0.0F, hex(0x282727)},
      {Base::Light, 0.0F, hex(0xF3F1F0)},
  };
  for (const Case& c : cases) {
    const Visuals visuals = dressed(c.base, c.vividness).visuals;
    EXPECT_TRUE(within_one_step(visuals.panel_fill, c.panel)) << c.vividness;
    // Compared exactly, unlike the line above: both fields must hold the very same colour.
    EXPECT_EQ(visuals.window_fill, visuals.panel_fill);
  }
}

TEST(Dress, ShiftsBackgroundsLiftsDarkTextAndSetsShapes) {
  const Style dark = dressed(Base::Dark, 1.0F);
  const Style light = dressed(Base::Light, 1.0F);
  // Grey 140 has value 0.549; raised by 0.2 it comes out as grey 191.
  EXPECT_TRUE(
      within_one_step(dark.visuals.widgets.non_interactive.foreground_stroke.colour, grey(191)));
  EXPECT_EQ(dark.visuals.widgets.active.foreground_stroke.colour, grey(255));
  EXPECT_EQ(light.visuals.widgets.non_interactive.foreground_stroke.colour, grey(80));
  EXPECT_EQ(light.visuals.widgets.hovered.foreground_stroke.colour, grey(0));
  // The extreme background moves with the panels: darker stays darker.
  EXPECT_LT(luminance(dark.visuals.extreme_background), luminance(dark.visuals.panel_fill));
  // Alpha must stay 0 through the shift; a colour rebuilt as opaque would make this background
  // visible.
  EXPECT_EQ(dark.visuals.faint_background.a, 0);
  // Strokes and selection keep their reference values.
  EXPECT_EQ(dark.visuals.selection_fill, (Colour{0, 92, 128, 255}));
  EXPECT_EQ(light.visuals.hyperlink, (Colour{0, 155, 255, 255}));
  EXPECT_EQ(dark.visuals.widgets.hovered.background_stroke, (Stroke{1.0F, grey(150)}));
  EXPECT_EQ(dark.visuals.widgets.inactive.background_stroke.width, 0.0F);
  for (const Style* style : {&dark, &light}) {
    const Widgets& w = style->visuals.widgets;
    for (const WidgetVisuals* state :
         {&w.non_interactive, &w.inactive, &w.hovered, &w.active, &w.open}) {
      EXPECT_EQ(state->corner_radius, 6.0F);
    }
    EXPECT_EQ(style->visuals.window_corner_radius, 7.0F);
    EXPECT_EQ(style->visuals.menu_corner_radius, 6.0F);
    const Shadow shadow{Vec2{0, 2}, 8, 0, Colour{0, 0, 0, 48}};
    EXPECT_EQ(style->visuals.window_shadow, shadow);
    EXPECT_EQ(style->visuals.popup_shadow, shadow);
    EXPECT_EQ(style->spacing.item_spacing, (Vec2{8, 4}));
    EXPECT_EQ(style->spacing.button_padding, (Vec2{7, 3}));
    EXPECT_EQ(style->spacing.interact_size.y, 24.0F);
    // Dressing sets the height; the width stays at the reference value, the same for both bases.
    EXPECT_EQ(style->spacing.interact_size.x, reference_style(Base::Dark).spacing.interact_size.x);
    EXPECT_EQ(style->spacing.window_margin, 10.0F);
    EXPECT_EQ(style->spacing.indent, 18.0F);
    EXPECT_EQ(style->spacing.icon_width, 18.0F);
    // 10.8 and 0.12 have no exact binary form, hence the tolerant comparison; the other sizes here
    // are exact in float.
    EXPECT_FLOAT_EQ(style->spacing.icon_width_inner, 10.8F);
    EXPECT_FLOAT_EQ(style->animation_time, 0.12F);
    const std::vector<TextStyle> text_styles{
        {TextStyleName::Heading, 18, FontFamily::Proportional},
        {TextStyleName::Body, 14, FontFamily::Proportional},
        {TextStyleName::Button, 14, FontFamily::Proportional},
        {TextStyleName::Small, 11.5F, FontFamily::Proportional},
        {TextStyleName::Monospace, 13, FontFamily::Monospace},
    };
    EXPECT_EQ(style->text_styles, text_styles);
  }
}

// Compares each colour slot, but of the sizes just FrameRounding, WindowRounding and the
// horizontal ItemSpacing and FramePadding. The floats must match exactly, so both styles should
// come from the same conversion.
bool same_colours(const ImGuiStyle& a, const ImGuiStyle& b) {
  for (int slot = 0; slot < ImGuiCol_COUNT; ++slot) {
    const ImVec4 x = a.Colors[slot];
    const ImVec4 y = b.Colors[slot];
    if (x.x != y.x || x.y != y.y || x.z != y.z || x.w != y.w) {
      return false;
    }
  }
  return a.FrameRounding == b.FrameRounding && a.WindowRounding == b.WindowRounding &&
         a.ItemSpacing.x == b.ItemSpacing.x && a.FramePadding.x == b.FramePadding.x;
}

// Dressing has to start from the reference style, not from what the context holds. The first pass
// at 0.2 and the hand-set spacing of 4 by 2 must both vanish under the second pass, which is why a
// fresh context dressed once at 0.9 is the yardstick.
TEST(Dress, TwiceEqualsOnceWithTheSecondVividness) {
  Headless twice;
  Headless once;
  dress(*twice.context().get(), 0.2F);
  // dress is given its context, whereas style, set_style and GetStyle take none and work on the
  // current one, so the right context has to be selected first.
  twice.context().make_current();
  Style adjusted = style(Base::Dark);
  adjusted.spacing.item_spacing = Vec2{4, 2};
  set_style(Base::Dark, adjusted);
  dress(*twice.context().get(), 0.9F);
  dress(*once.context().get(), 0.9F);

  twice.context().make_current();
  // Copies, because the next make_current switches what style and GetStyle refer to.
  const Style twice_dark = style(Base::Dark);
  const Style twice_light = style(Base::Light);
  const ImGuiStyle twice_shown = ImGui::GetStyle();
  once.context().make_current();
  EXPECT_EQ(twice_dark, style(Base::Dark));
  EXPECT_EQ(twice_light, style(Base::Light));
  EXPECT_EQ(style(Base::Dark), dressed(Base::Dark, 0.9F));
  EXPECT_TRUE(same_colours(twice_shown, ImGui::GetStyle()));
  // If the two vividness values gave equal styles, the checks above would not show that the second
  // one wins.
  EXPECT_NE(dressed(Base::Dark, 0.2F), dressed(Base::Dark, 0.9F));
}

TEST(Dress, ThemePreferencePicksTheShownStyle) {
  Headless gui;
  gui.context().make_current();
  EXPECT_EQ(theme(), Base::Dark);
  EXPECT_EQ(style(Base::Light), reference_style(Base::Light));
  dress(*gui.context().get(), 1.0F);
  gui.context().make_current();
  const ImGuiStyle dark = to_imgui(dressed(Base::Dark, 1.0F));
  EXPECT_TRUE(same_colours(ImGui::GetStyle(), dark));
  EXPECT_EQ(current_base(), Base::Dark);

  // Switching the theme has to replace the live ImGui style at once, before another frame is
  // drawn.
  set_theme(Base::Light);
  EXPECT_EQ(theme(), Base::Light);
  EXPECT_EQ(current_base(), Base::Light);
  EXPECT_TRUE(same_colours(ImGui::GetStyle(), to_imgui(dressed(Base::Light, 1.0F))));
  const Colour shown = toolkit::from_vec4(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]);
  EXPECT_EQ(shown, dressed(Base::Light, 1.0F).visuals.panel_fill);
  // Dressing again keeps the preference.
  dress(*gui.context().get(), 0.0F);
  gui.context().make_current();
  // dress writes the styles of both bases but shows the preferred one, so the window background
  // must be the light panel at the new vividness of 0.
  EXPECT_EQ(toolkit::from_vec4(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]),
            dressed(Base::Light, 0.0F).visuals.panel_fill);
}

TEST(Dress, ImGuiStyleCarriesTheNamedFields) {
  const Style dark = dressed(Base::Dark, 1.0F);
  const ImGuiStyle imgui = to_imgui(dark);
  // These exact comparisons rely on a colour byte surviving the trip to float and back.
  EXPECT_EQ(toolkit::from_vec4(imgui.Colors[ImGuiCol_WindowBg]), dark.visuals.panel_fill);
  EXPECT_EQ(toolkit::from_vec4(imgui.Colors[ImGuiCol_PopupBg]), dark.visuals.window_fill);
  EXPECT_EQ(toolkit::from_vec4(imgui.Colors[ImGuiCol_FrameBg]), dark.visuals.extreme_background);
  EXPECT_EQ(toolkit::from_vec4(imgui.Colors[ImGuiCol_Button]),
            dark.visuals.widgets.inactive.weak_fill);
  EXPECT_EQ(toolkit::from_vec4(imgui.Colors[ImGuiCol_ButtonHovered]),
            dark.visuals.widgets.hovered.weak_fill);
  EXPECT_EQ(toolkit::from_vec4(imgui.Colors[ImGuiCol_Text]),
            dark.visuals.widgets.non_interactive.foreground_stroke.colour);
  EXPECT_EQ(toolkit::from_vec4(imgui.Colors[ImGuiCol_TextSelectedBg]), dark.visuals.selection_fill);
  EXPECT_EQ(imgui.FrameRounding, 6.0F);
  EXPECT_EQ(imgui.WindowRounding, 7.0F);
  EXPECT_EQ(imgui.PopupRounding, 6.0F);
  EXPECT_EQ(imgui.ItemSpacing.y, 4.0F);
  EXPECT_EQ(imgui.FramePadding.x, 7.0F);
  EXPECT_EQ(imgui.WindowPadding.x, 10.0F);
  EXPECT_EQ(imgui.IndentSpacing, 18.0F);
}

// A fixed window filling the display without decorations.
void begin_full_window(const char* name) {
  // Position and size apply to the next Begin, so they must be set before it. The caller has to
  // match this with ImGui::End.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
}

// Searches the draw lists of a finished frame for a corner of a filled shape. Position and colour
// must match exactly, so callers pass coordinates taken from the area itself.
bool has_vertex(const ImDrawData& data, ImVec2 position, ImU32 colour) {
  for (int list = 0; list < data.CmdListsCount; ++list) {
    for (const ImDrawVert& vertex : data.CmdLists[list]->VtxBuffer) {
      if (vertex.pos.x == position.x && vertex.pos.y == position.y && vertex.col == colour) {
        return true;
      }
    }
  }
  return false;
}

TEST(Apply, RecoloursTheAreaAndPaintsItsBackground) {
  Headless gui;
  dress(*gui.context().get(), 1.0F);
  const Colour a = accent(Tone::Amber, Base::Dark, 1.0F);
  const Colour t = tinted(Tone::Amber, Base::Dark, 1.0F);
  const Colour f = filled(Tone::Amber, Base::Dark, 1.0F);
  const Colour o = on_filled(Tone::Amber, Base::Dark, 1.0F);
  Area area;
  Visuals inside;
  gui.frame([&] {
    begin_full_window("Workspace");
    area = current_area();
    {
      // The colours hold as long as this object lives. It needs a name: an unnamed temporary would
      // be destroyed at the end of the statement and undo the change at once.
      const Applied applied = apply(area, Tone::Amber, Base::Dark, 1.0F);
      inside = visuals();
      EXPECT_EQ(toolkit::from_vec4(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]), t);
      EXPECT_EQ(toolkit::from_vec4(ImGui::GetStyle().Colors[ImGuiCol_Button]),
                inside.widgets.inactive.weak_fill);
      // The context's own styles stay as dressed.
      EXPECT_EQ(style(Base::Dark), dressed(Base::Dark, 1.0F));
    }
    // The block has ended, so both the Visuals and ImGui's own style must be back to the theme's.
    EXPECT_EQ(visuals(), style(Base::Dark).visuals);
    EXPECT_TRUE(same_colours(ImGui::GetStyle(), to_imgui(style(Base::Dark))));
    ImGui::End();
  });
  // A tint-coloured vertex at each of two opposite corners shows that the background spans the
  // whole area.
  EXPECT_TRUE(has_vertex(*gui.draw_data(), area.min, toolkit::to_imu32(t)));
  EXPECT_TRUE(has_vertex(*gui.draw_data(), area.max, toolkit::to_imu32(t)));

  EXPECT_EQ(inside.panel_fill, t);
  EXPECT_EQ(inside.window_fill, t);
  EXPECT_EQ(inside.widgets.non_interactive.fill, t);
  EXPECT_EQ(inside.widgets.non_interactive.weak_fill, t);
  // Holds a reference into inside, which outlives the table. towards_fill is the share of the way
  // from the tint t to the fill f.
  struct State {
    const char* name;
    const WidgetVisuals& visuals;
    float towards_fill;
    float stroke_width;
  };
  const State states[] = {
      {"inactive", inside.widgets.inactive, 0.14F, 1.0F},
      {"hovered", inside.widgets.hovered, 0.26F, 1.5F},
      {"open", inside.widgets.open, 0.26F, 1.5F},
      {"active", inside.widgets.active, 0.36F, 1.5F},
  };
  for (const State& state : states) {
    EXPECT_EQ(state.visuals.fill, blend(t, f, state.towards_fill)) << state.name;
    EXPECT_EQ(state.visuals.weak_fill, blend(t, f, state.towards_fill)) << state.name;
    EXPECT_EQ(state.visuals.background_stroke, (Stroke{state.stroke_width, a})) << state.name;
  }
  EXPECT_TRUE(within_one_step(inside.widgets.active.fill, hex(0x675826)));
  EXPECT_EQ(inside.selection_fill, f);
  EXPECT_EQ(inside.selection_stroke.colour, o);
  EXPECT_EQ(inside.hyperlink, a);
  // Fields the table does not name stay those of the theme.
  EXPECT_EQ(inside.widgets.hovered.foreground_stroke,
            style(Base::Dark).visuals.widgets.hovered.foreground_stroke);
  EXPECT_EQ(inside.extreme_background, style(Base::Dark).visuals.extreme_background);
}

TEST(Apply, NestedScopesRestoreTheEnclosingVisuals) {
  Headless gui;
  dress(*gui.context().get(), 1.0F);
  gui.frame([&] {
    begin_full_window("Workspace");
    const Applied outer = apply(current_area(), Tone::Amber, Base::Dark, 1.0F);
    const Visuals amber = visuals();
    {
      ImGui::BeginChild("pane", ImVec2(200, 100));
      // inner is destroyed at the closing brace, after EndChild, and outer at the end of the
      // lambda, after End. Restoring must therefore not depend on the child or the window still
      // being open.
      const Applied inner = apply(current_area(), Tone::Blue, Base::Dark, 1.0F);
      EXPECT_EQ(visuals().panel_fill, tinted(Tone::Blue, Base::Dark, 1.0F));
      ImGui::EndChild();
    }
    // Back to amber, not to the plain theme: a scope restores what it found.
    EXPECT_EQ(visuals(), amber);
    EXPECT_EQ(toolkit::from_vec4(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]),
              tinted(Tone::Amber, Base::Dark, 1.0F));
    ImGui::End();
  });
  gui.context().make_current();
  EXPECT_EQ(visuals(), style(Base::Dark).visuals);
}

TEST(Apply, LightBaseFollowsTheLightTheme) {
  Headless gui;
  dress(*gui.context().get(), 1.0F);
  gui.context().make_current();
  set_theme(Base::Light);
  gui.frame([&] {
    begin_full_window("Workspace");
    // current_base gives Light here because the theme was set before the frame, so the caller need
    // not name the base.
    const Applied applied = apply(current_area(), Tone::Amber, current_base(), 1.0F);
    EXPECT_EQ(visuals().panel_fill, tinted(Tone::Amber, Base::Light, 1.0F));
    EXPECT_FALSE(visuals().dark_mode);
    ImGui::End();
  });
}

TEST(Top, IdentifierIsTheAreasChildIdentifier) {
  Headless gui;
  gui.frame([&] {
    begin_full_window("Workspace");
    const Area area = current_area();
    const TopPanel panel = top(area, "dockwork bar");
    // The identifier must equal what ImGui::GetID gives for the label inside the current window,
    // which mixes in the window's own identifier. The same label in another area, below one with
    // its id raised by one, thus names another panel.
    EXPECT_EQ(panel.id, ImGui::GetID("dockwork bar"));
    EXPECT_NE(panel.id, top(area, "another bar").id);
    EXPECT_NE(panel.id, top(Area{area.id + 1, area.min, area.max}, "dockwork bar").id);
    EXPECT_FALSE(panel.resizable);
    EXPECT_TRUE(panel.separator_line);
    EXPECT_EQ(panel.min_height, 20.0F);
    EXPECT_EQ(panel.max_height, FLT_MAX);
    ImGui::End();
  });
}

TEST(Top, ShownPanelGrowsToItsContentFromTwentyPoints) {
  Headless gui;
  std::vector<float> heights;
  std::vector<float> below;
  // Draws one frame's panel and records its height and the gap under it. The rectangle has to be
  // read directly after show, while the panel is still ImGui's last item.
  const auto draw = [&](int lines) {
    begin_full_window("Workspace");
    const TopPanel panel = top(current_area(), "bar");
    show(panel, [lines] {
      for (int line = 0; line < lines; ++line) {
        ImGui::TextUnformatted("line");
      }
    });
    const test_support::Rect rect = test_support::last_item_rect();
    heights.push_back(rect.max.y - rect.min.y);
    below.push_back(ImGui::GetCursorScreenPos().y - rect.max.y);
    ImGui::End();
  };
  // Two frames without content show that an empty panel stays at its minimum. Two with four lines
  // then show the frame in which the content is first measured and the one that uses the
  // measurement.
  gui.frame([&] { draw(0); });
  gui.frame([&] { draw(0); });
  gui.frame([&] { draw(4); });
  gui.frame([&] { draw(4); });
  ASSERT_EQ(heights.size(), 4U);
  EXPECT_EQ(heights[0], 20.0F);
  EXPECT_EQ(heights[1], 20.0F);
  // Four lines need more than twenty points; the panel follows a frame later.
  EXPECT_EQ(heights[2], 20.0F);
  // Four lines have three gaps between them, and no spacing is counted after the last.
  const ImGuiStyle& style = ImGui::GetStyle();
  // A child window without a border has no padding of its own.
  EXPECT_FLOAT_EQ(heights[3], 4 * ImGui::GetTextLineHeight() + 3 * style.ItemSpacing.y);
  // What follows the panel starts below it.
  EXPECT_EQ(below[3], style.ItemSpacing.y);
}

TEST(Top, SeparatorLineIsDrawnWhenAsked) {
  const ImU32 line = toolkit::to_imu32(grey(60));
  for (bool separator : {true, false}) {
    Headless gui;
    gui.frame([&] {
      begin_full_window("Workspace");
      TopPanel panel = top(current_area(), "bar");
      // top just describes the panel, so its fields can be changed until show draws it.
      panel.separator_line = separator;
      show(panel, [] { ImGui::TextUnformatted("bar"); });
      ImGui::End();
    });
    bool found = false;
    const ImDrawData& data = *gui.draw_data();
    for (int list = 0; list < data.CmdListsCount; ++list) {
      for (const ImDrawVert& vertex : data.CmdLists[list]->VtxBuffer) {
        // The colour alone decides, at any position, so the frame must hold nothing else in this
        // grey; the run without the separator confirms that.
        found = found || vertex.col == line;
      }
    }
    // Undressed, the line has the reference dark style's grey 60.
    EXPECT_EQ(found, separator);
  }
}

// Two areas side by side, each a window asking whether it is active, and a
// third window that never asks.
struct Areas {
  // Results from the latest drawn frame. left keeps its old value while draw_left is false, so a
  // test that hides the window clears it by hand.
  bool left = false;
  bool right = false;
  bool draw_left = true;
  bool cover = false;

  // Left covers x from 0 to 300, Right 400 to 700 and Silent 800 to 1100, each 300 high. A pointer
  // between them or lower than 300 is over no window.
  void draw() {
    if (draw_left) {
      left = window("Left", ImVec2(0, 0));
    }
    right = window("Right", ImVec2(400, 0));
    ImGui::SetNextWindowPos(ImVec2(800, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 300));
    ImGui::Begin("Silent", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::End();
    if (cover) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(100, 100));
      // Focus brings the cover in front of Left, whose top left corner it then hides, 100 by 100.
      ImGui::SetNextWindowFocus();
      ImGui::Begin("Cover", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::End();
    }
  }

  static bool window(const char* name, ImVec2 position) {
    ImGui::SetNextWindowPos(position);
    ImGui::SetNextWindowSize(ImVec2(300, 300));
    ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    // Asked between Begin and End, because current_area refers to the window being built.
    const bool active = is_active(current_area());
    ImGui::End();
    return active;
  }
};

TEST(IsActive, BeforeAnyPressEveryAreaReportsHover) {
  Headless gui;
  Areas areas;
  const auto draw = [&] { areas.draw(); };
  gui.move_pointer(ImVec2(150, 150));
  gui.settle(draw);
  gui.frame(draw);
  EXPECT_TRUE(areas.left);
  EXPECT_FALSE(areas.right);
  gui.move_pointer(ImVec2(550, 150));
  gui.settle(draw);
  gui.frame(draw);
  EXPECT_FALSE(areas.left);
  EXPECT_TRUE(areas.right);
  // x 350 lies in the gap between the windows and y 500 below them, so nothing is hovered.
  gui.move_pointer(ImVec2(350, 500));
  gui.settle(draw);
  gui.frame(draw);
  EXPECT_FALSE(areas.left);
  EXPECT_FALSE(areas.right);
}

TEST(IsActive, ThePressedAreaStaysActiveUntilAPressInAnother) {
  Headless gui;
  Areas areas;
  const auto draw = [&] { areas.draw(); };
  // The windows must have been drawn once before the click, since ImGui finds the window under the
  // pointer from earlier frames.
  gui.frame(draw);
  gui.click(ImVec2(150, 150));
  gui.move_pointer(ImVec2(550, 150));
  gui.settle(draw);
  gui.frame(draw);
  EXPECT_TRUE(areas.left);
  EXPECT_FALSE(areas.right) << "hovered, but not pressed";

  // A press that no calling area receives changes nothing.
  gui.click(ImVec2(900, 150));
  // The click before this one hit Silent, which never calls is_active; this one hits no window at
  // all.
  gui.click(ImVec2(350, 600));
  gui.settle(draw);
  EXPECT_TRUE(areas.left);
  EXPECT_FALSE(areas.right);

  // Now the mirrored case: a press on Right takes over, and hovering Left does not win it back.
  gui.click(ImVec2(550, 150));
  gui.move_pointer(ImVec2(150, 150));
  gui.settle(draw);
  gui.frame(draw);
  EXPECT_FALSE(areas.left);
  EXPECT_TRUE(areas.right);
}

TEST(IsActive, RememberedAreaOutlivesItsWindow) {
  Headless gui;
  Areas areas;
  const auto draw = [&] { areas.draw(); };
  gui.frame(draw);
  gui.click(ImVec2(150, 150));
  gui.settle(draw);
  areas.draw_left = false;
  areas.left = false;
  gui.move_pointer(ImVec2(550, 150));
  gui.settle(draw);
  gui.frame(draw);
  // Left is not drawn now, yet hovering Right is not enough: the press on Left is still
  // remembered, and a fall back to hover would make this true.
  EXPECT_FALSE(areas.right);
  areas.draw_left = true;
  // Left is active again in its first frame back, without a new press and with the pointer over
  // Right.
  gui.frame(draw);
  EXPECT_TRUE(areas.left);
}

TEST(IsActive, AWindowOnTopHidesTheAreaBelow) {
  Headless gui;
  Areas areas;
  areas.cover = true;
  const auto draw = [&] { areas.draw(); };
  // This point lies inside both Left and Cover.
  gui.move_pointer(ImVec2(50, 50));
  gui.settle(draw);
  gui.frame(draw);
  EXPECT_FALSE(areas.left) << "the pointer is over the covering window";
  gui.click(ImVec2(50, 50));
  gui.move_pointer(ImVec2(550, 150));
  gui.settle(draw);
  gui.frame(draw);
  // Since no asking area took that press, none is remembered and hover still decides, which lets
  // Right become active under the pointer.
  EXPECT_FALSE(areas.left);
  EXPECT_TRUE(areas.right) << "the press on the cover was no calling area's";
  // (200, 200) is in Left but clear of the 100 by 100 cover, so Left is hovered and becomes
  // active.
  gui.move_pointer(ImVec2(200, 200));
  gui.settle(draw);
  gui.frame(draw);
  EXPECT_TRUE(areas.left);
}

}  // namespace
}  // namespace dockwork::accent
