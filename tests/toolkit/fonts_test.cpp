// Font discovery and the font atlas: every icon must reach the screen as a
// glyph of its own, including the ones above U+FFFF.
#include "toolkit/fonts.h"

#include <ft2build.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "test_support/headless.h"

namespace toolkit::fonts {
namespace {

// Discovery reads the whole font configuration, so it runs once for the file.
const FontFiles& system_fonts() {
  static const FontFiles files = [] {
    const Finder finder;
    return discover(finder);
  }();
  return files;
}

// Whether the face of `file` maps `code_point` to a glyph, asked of FreeType directly.
bool face_has(const FontFile& file, char32_t code_point) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    return false;
  }
  FT_Face face = nullptr;
  bool has = false;
  if (FT_New_Face(library, file.path.c_str(), file.index, &face) == 0) {
    has = FT_Get_Char_Index(face, code_point) != 0;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return has;
}

// The number of texels of the glyph's atlas rectangle with some coverage.
int covered_texels(ImFontAtlas& atlas, const ImFontGlyph& glyph) {
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  const int x0 = static_cast<int>(std::lround(glyph.U0 * static_cast<float>(width)));
  const int x1 = static_cast<int>(std::lround(glyph.U1 * static_cast<float>(width)));
  const int y0 = static_cast<int>(std::lround(glyph.V0 * static_cast<float>(height)));
  const int y1 = static_cast<int>(std::lround(glyph.V1 * static_cast<float>(height)));
  int covered = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      covered += pixels[y * width + x] != 0 ? 1 : 0;
    }
  }
  return covered;
}

TEST(Fonts, IconsAboveTheBasicPlaneMapToConsecutivePrivateUseCharacters) {
  struct Case {
    char32_t code_point;
    std::optional<ImWchar> in_atlas;
    const char* text;
  };
  const Case cases[] = {
      {0x1F5C0, 0xE000, "\xEE\x80\x80"},  // the first icon above U+FFFF
      {0x1F5D6, 0xE001, "\xEE\x80\x81"},
      {0x1F50E, 0xE002, "\xEE\x80\x82"},
      {0x1F5D7, 0xE003, "\xEE\x80\x83"},
      {0x26ED, 0x26ED, "\xE2\x9B\xAD"},  // below U+10000: itself
      {0x1F4BE, 0xE004, "\xEE\x80\x84"},
      {0x27F2, 0x27F2, "\xE2\x9F\xB2"},
      {0x1F4C2, 0xE005, "\xEE\x80\x85"},
      {0x2716, 0x2716, "\xE2\x9C\x96"},
      {'?', '?', "?"},
      {0x1F600, std::nullopt, "\xEF\xBF\xBD"},  // not an icon: the replacement character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code_point));
    EXPECT_EQ(atlas_code_point(c.code_point), c.in_atlas);
    EXPECT_EQ(icon(c.code_point), c.text);
  }
}

TEST(Fonts, DiscoveryFindsTextFontsAndAFontForEveryIcon) {
  const FontFiles& files = system_fonts();
  ASSERT_TRUE(files.proportional.has_value());
  ASSERT_TRUE(files.monospace.has_value());
  EXPECT_TRUE(std::filesystem::exists(files.proportional->path));
  EXPECT_TRUE(std::filesystem::exists(files.monospace->path));
  ASSERT_EQ(files.icons.size(), icon_code_points.size());
  for (std::size_t i = 0; i < icon_code_points.size(); ++i) {
    SCOPED_TRACE(static_cast<unsigned>(icon_code_points[i]));
    EXPECT_EQ(files.icons[i].code_point, icon_code_points[i]);
    EXPECT_TRUE(face_has(files.icons[i].file, icon_code_points[i])) << files.icons[i].file.path;
  }
}

TEST(Fonts, OneFontDrawsAllIconsWhenTheSystemHasOne) {
  // The symbol font installed with the program has every icon, so they come
  // from one face and look alike.
  const Finder finder;
  const auto all = finder.covering(icon_code_points);
  ASSERT_TRUE(all.has_value());
  for (const IconFont& icon_font : system_fonts().icons) {
    EXPECT_EQ(icon_font.file, *all);
  }
}

TEST(Fonts, CoveringSkipsColourFonts) {
  // A colour bitmap cannot be scaled to the text size, so a colour emoji font
  // is never chosen: U+1F97A is only in the colour emoji font the program
  // installs, U+1F4BE in that font and in outline fonts.
  const Finder finder;
  const char32_t pleading = 0x1F97A;
  EXPECT_EQ(finder.covering(std::span(&pleading, 1)), std::nullopt);
  const char32_t floppy = 0x1F4BE;
  const auto file = finder.covering(std::span(&floppy, 1));
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->path.find("Color"), std::string::npos) << file->path;
}

TEST(Fonts, EveryIconHasAVisibleGlyphInEveryFontOfTheAtlas) {
  ImFontAtlas atlas;
  const FontSet set = build_atlas(atlas, system_fonts());
  const std::pair<const char*, ImFont*> fonts[] = {{"body", set.body},
                                                   {"heading", set.heading},
                                                   {"small", set.small},
                                                   {"monospace", set.monospace}};
  for (const auto& [name, font] : fonts) {
    ASSERT_NE(font, nullptr) << name;
    for (const char32_t code_point : icon_code_points) {
      SCOPED_TRACE(std::string(name) + " U+" + std::to_string(static_cast<unsigned>(code_point)));
      const ImFontGlyph* glyph = font->FindGlyphNoFallback(*atlas_code_point(code_point));
      ASSERT_NE(glyph, nullptr);
      EXPECT_TRUE(glyph->Visible);
      EXPECT_GT(glyph->AdvanceX, 0);
      EXPECT_GT(covered_texels(atlas, *glyph), 4);
      // On the line: not above its top, not below its bottom.
      EXPECT_GE(glyph->Y0, -1);
      EXPECT_LE(glyph->Y1, font->FontSize * 1.5F);
    }
  }
}

TEST(Fonts, SizesAndFamiliesAreThoseAskedFor) {
  ImFontAtlas atlas;
  const FontSet set = build_atlas(atlas, system_fonts(), Sizes{15, 20, 11, 12});
  EXPECT_EQ(set.body->FontSize, 15);
  EXPECT_EQ(set.heading->FontSize, 20);
  EXPECT_EQ(set.small->FontSize, 11);
  EXPECT_EQ(set.monospace->FontSize, 12);
  EXPECT_EQ(atlas.Fonts[0], set.body);
  EXPECT_EQ(set.monospace->FindGlyph('i')->AdvanceX, set.monospace->FindGlyph('W')->AdvanceX);
  EXPECT_LT(set.body->FindGlyph('i')->AdvanceX, set.body->FindGlyph('W')->AdvanceX);
  EXPECT_NE(set.body->FindGlyphNoFallback(0x00E9), nullptr);  // é
  EXPECT_NE(set.body->FindGlyphNoFallback(0x0436), nullptr);  // ж
}

TEST(Fonts, BuildingAgainReplacesTheFonts) {
  ImFontAtlas atlas;
  build_atlas(atlas, system_fonts());
  const int glyphs = atlas.Fonts[0]->Glyphs.Size;
  build_atlas(atlas, system_fonts());
  EXPECT_EQ(atlas.Fonts.Size, 4);
  EXPECT_EQ(atlas.Fonts[0]->Glyphs.Size, glyphs);
  const int icon_rects = static_cast<int>(
      std::count_if(atlas.CustomRects.begin(), atlas.CustomRects.end(),
                    [](const ImFontAtlasCustomRect& rect) { return rect.Font != nullptr; }));
  EXPECT_EQ(icon_rects, 4 * static_cast<int>(icon_code_points.size()));
}

TEST(Fonts, MissingFilesFallBackToTheBuiltInFont) {
  const FontFile missing{"/nonexistent/font.ttf", 0};
  struct Case {
    const char* name;
    FontFiles files;
  };
  const Case cases[] = {
      {"nothing found", FontFiles{}},
      {"unreadable files", FontFiles{missing, missing, {IconFont{0x1F5C0, missing}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImFontAtlas atlas;
    const FontSet set = build_atlas(atlas, c.files);
    ASSERT_EQ(atlas.Fonts.Size, 4);
    EXPECT_TRUE(atlas.IsBuilt());
    EXPECT_EQ(set.heading->FontSize, 18);
    EXPECT_NE(set.body->FindGlyphNoFallback('A'), nullptr);
    EXPECT_EQ(set.body->FindGlyphNoFallback(*atlas_code_point(0x1F5C0)), nullptr);
  }
}

TEST(Fonts, IconTextDrawsTheIconGlyph) {
  test_support::Headless gui;
  build_atlas(*gui.io().Fonts, system_fonts());
  std::string drawn_icons;
  for (const char32_t code_point : icon_code_points) {
    drawn_icons += icon(code_point);
  }
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(10, 10));
    ImGui::SetNextWindowSize(ImVec2(400, 100));
    ImGui::Begin("Icons", nullptr, ImGuiWindowFlags_NoTitleBar);
    ImGui::TextUnformatted(drawn_icons.c_str());
    ImGui::End();
  };
  gui.frame(draw);
  gui.frame(draw);
  // Read back by atlas position: a fallback "?" or a missing glyph would not match.
  EXPECT_EQ(gui.drawn_text(), drawn_icons);
}

TEST(Fonts, RolesAreFoundInTheCurrentContext) {
  test_support::Headless gui;
  const FontSet set = build_atlas(*gui.io().Fonts, system_fonts());
  gui.frame([&] {
    EXPECT_EQ(font(Role::Body), set.body);
    EXPECT_EQ(font(Role::Heading), set.heading);
    EXPECT_EQ(font(Role::Small), set.small);
    EXPECT_EQ(font(Role::Monospace), set.monospace);
    EXPECT_EQ(ImGui::GetFont(), set.body);
  });
}

}  // namespace
}  // namespace toolkit::fonts
