/*
 * Finds font files through fontconfig and builds them into an ImGui atlas holding one font per
 * role, each with its own copy of the icons. Finder and discover choose the files, and build_atlas
 * loads them. Text goes through ImGui's FreeType builder, while icons are rendered here, reserved
 * as custom rectangles before the build and copied into the texture after it. The role's name,
 * stored in each font's config, is what later lets font find it again. Icons above U+FFFF are
 * stored under substitute code points, so text must spell them through icon.
 */
#include "toolkit/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>

#include "font_lookup.h"

namespace toolkit::fonts {

namespace {

using font_lookup::CharSet;
using font_lookup::Face;
using font_lookup::file_of;
using font_lookup::Library;
using font_lookup::Pattern;

// The characters the text fonts are built with: Latin, Greek, Cyrillic,
// punctuation, currency, arrows, and the replacement character.
constexpr ImWchar text_ranges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x2000, 0x206F,
    0x20A0, 0x20CF, 0x2190, 0x21FF, 0xFFFD, 0xFFFD, 0,
};

// Symbol fonts draw their glyphs smaller than letters of the same size.
constexpr float icon_scale = 1.3F;

// These strings are keys as well as labels: add_text_font writes them into the font config and
// font compares against them, so they must stay distinct and fit the config's name buffer.
const char* role_name(Role role) {
  switch (role) {
    case Role::Body:
      return "toolkit body";
    case Role::Heading:
      return "toolkit heading";
    case Role::Small:
      return "toolkit small";
    case Role::Monospace:
      return "toolkit monospace";
  }
  return "";
}

bool is_plain_outline(const FcPattern& font) {
  // The initial values stand when fontconfig does not state a property, so a font that says
  // nothing counts as scalable and without colour.
  FcBool colour = FcFalse;
  FcBool scalable = FcTrue;
  FcPatternGetBool(&font, FC_COLOR, 0, &colour);
  FcPatternGetBool(&font, FC_SCALABLE, 0, &scalable);
  return colour == FcFalse && scalable == FcTrue;
}

bool has_all(const FcPattern& font, std::span<const char32_t> code_points) {
  return std::all_of(code_points.begin(), code_points.end(),
                     [&](char32_t c) { return font_lookup::has_char(font, c); });
}

}  // namespace

// Code points up to U+FFFF map to themselves. Each larger one in icon_code_points takes the next
// value from first_private_use on, counting only the larger ones: the second of them gets
// first_private_use + 1, however many small ones stand between. Reordering the list therefore
// changes the mapping, and strings made by icon before and after would disagree. A large code
// point that is not in the list gives nullopt.
std::optional<ImWchar> atlas_code_point(char32_t code_point) {
  if (code_point <= 0xFFFF) {
    return static_cast<ImWchar>(code_point);
  }
  ImWchar next = first_private_use;
  for (const char32_t icon_point : icon_code_points) {
    if (icon_point == code_point) {
      return next;
    }
    if (icon_point > 0xFFFF) {
      ++next;
    }
  }
  return std::nullopt;
}

std::string icon(char32_t code_point) {
  char utf8[5] = {};
  // An unlisted code point becomes U+FFFD, which text_ranges includes. Five bytes hold the longest
  // UTF-8 sequence, four bytes, and its terminator.
  ImTextCharToUtf8(utf8, atlas_code_point(code_point).value_or(0xFFFD));
  return utf8;
}

Finder::Finder() : config_(FcInitLoadConfigAndFonts()) {}

Finder::~Finder() {
  if (config_ != nullptr) {
    FcConfigDestroy(config_);
  }
}

std::optional<FontFile> Finder::match(const char* name) const {
  Pattern pattern(FcNameParse(reinterpret_cast<const FcChar8*>(name)));
  // A null config would make fontconfig use its current one, so a Finder that failed to load gives
  // up here instead.
  if (config_ == nullptr || !pattern) {
    return std::nullopt;
  }
  font_lookup::substitute(config_, *pattern);
  return font_lookup::best_match(config_, *pattern);
}

std::optional<FontFile> Finder::covering(std::span<const char32_t> code_points) const {
  const CharSet chars(FcCharSetCreate());
  const Pattern pattern(FcPatternCreate());
  if (config_ == nullptr || !chars || !pattern) {
    return std::nullopt;
  }
  for (const char32_t c : code_points) {
    FcCharSetAddChar(chars.get(), c);
  }
  // The character set only steers the sort towards fonts that cover it. It guarantees nothing,
  // which is why each candidate is checked again below.
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, chars.get());
  font_lookup::substitute(config_, *pattern);
  // Untrimmed: a font that has everything may sort after fonts that each add a little.
  const font_lookup::FontSet sorted = font_lookup::sorted_fonts(config_, *pattern, false);
  if (!sorted) {
    return std::nullopt;
  }
  for (int i = 0; i < sorted->nfont; ++i) {
    const FcPattern& font = *sorted->fonts[i];
    if (is_plain_outline(font) && has_all(font, code_points)) {
      return file_of(font);
    }
  }
  return std::nullopt;
}

FontFiles discover(const Finder& finder) {
  FontFiles files{finder.match("sans-serif"), finder.match("monospace"), {}};
  // One font for all the icons is preferred, so that they share a style. Only when no font has
  // them all is each icon looked up alone, and an icon that no font has is left out of the list.
  const auto all = finder.covering(icon_code_points);
  for (const char32_t c : icon_code_points) {
    auto file = all ? all : finder.covering(std::span(&c, 1));
    if (file) {
      files.icons.push_back(IconFont{c, std::move(*file)});
    }
  }
  return files;
}

namespace {

// An icon rendered by FreeType: coverage bytes, row by row.
struct Bitmap {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  float advance = 0;
  std::vector<unsigned char> alpha;
};

// FreeType with the faces opened so far, each file opened once.
class Rasteriser {
 public:
  Rasteriser() : library_(font_lookup::open_library()) {}

  // The glyph at the size ImGui's FreeType builder gives text of `size` pixels,
  // thickened a little.
  std::optional<Bitmap> render(const FontFile& file, char32_t code_point, float size) {
    FT_Face face = open(file);
    if (face == nullptr) {
      return std::nullopt;
    }
    // The size is cut to whole pixels and given in 26.6 fixed point, 64 units to the pixel: 20.8
    // becomes 20, requested as 1280.
    FT_Size_RequestRec request{FT_SIZE_REQUEST_TYPE_REAL_DIM, 0,
                               static_cast<FT_Long>(static_cast<int>(size)) * 64, 0, 0};
    if (FT_Request_Size(face, &request) != 0 ||
        FT_Load_Char(face, code_point, FT_LOAD_TARGET_LIGHT) != 0) {
      return std::nullopt;
    }
    // Symbol fonts draw outlines with hairline strokes that fade to grey at
    // text sizes; thickened by half a pixel or so they stay as clear as letters.
    const FT_Pos strength = static_cast<FT_Pos>(size * 64 / 36);
    // Emboldening changes the outline, so it has to come after loading and before rendering. A
    // glyph that is already a bitmap is left as it is.
    if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline_Embolden(&face->glyph->outline, strength);
    }
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
      return std::nullopt;
    }
    auto bitmap = copy(*face->glyph);
    if (bitmap) {
      // Emboldening the outline leaves the slot's advance alone, so the extra width is added here
      // in whole pixels: 36 units round to 1.
      bitmap->advance += std::round(static_cast<float>(strength) / 64.0F);
    }
    return bitmap;
  }

 private:
  // The returned face stays owned by faces_ and remains valid when the vector grows, since only
  // the owning pointers move. A file that fails to open is not remembered, so the next icon from
  // it tries again.
  FT_Face open(const FontFile& file) {
    for (const auto& [opened, face] : faces_) {
      if (opened == file) {
        return face.get();
      }
    }
    Face face = font_lookup::open_face(library_, file);
    if (!face) {
      return nullptr;
    }
    faces_.emplace_back(file, std::move(face));
    return faces_.back().second.get();
  }

  // The slot's bitmap is overwritten by the next glyph loaded from the same face, so the pixels
  // are copied out. An empty glyph, or one that is not 8-bit grey, gives nullopt and the icon is
  // skipped.
  static std::optional<Bitmap> copy(const FT_GlyphSlotRec& glyph) {
    const FT_Bitmap& source = glyph.bitmap;
    if (source.pixel_mode != FT_PIXEL_MODE_GRAY || source.width == 0 || source.rows == 0) {
      return std::nullopt;
    }
    Bitmap bitmap{static_cast<int>(source.width),
                  static_cast<int>(source.rows),
                  glyph.bitmap_left,
                  glyph.bitmap_top,
                  std::round(static_cast<float>(glyph.advance.x) / 64.0F),
                  {}};
    bitmap.alpha.reserve(static_cast<std::size_t>(bitmap.width) * bitmap.height);
    for (int row = 0; row < bitmap.height; ++row) {
      // Stored rows can be padded, so each starts a pitch after the last, while alpha is packed at
      // exactly width bytes a row.
      const unsigned char* line = source.buffer + static_cast<std::ptrdiff_t>(row) * source.pitch;
      bitmap.alpha.insert(bitmap.alpha.end(), line, line + bitmap.width);
    }
    return bitmap;
  }

  // Must be declared before faces_: members are destroyed in reverse order, and faces have to be
  // closed before the library they came from.
  Library library_;
  std::vector<std::pair<FontFile, Face>> faces_;
};

// An icon waiting for the atlas to be built: its rectangle and its pixels.
struct PendingIcon {
  ImFont* font;
  ImWchar code_point;
  // An index, not a pointer: more rectangles may be added after this one, and its position is
  // known only once the atlas is built.
  int rect;
  Bitmap bitmap;
};

// The atlas owns the data and frees it when it is cleared.
bool add_file(ImFontAtlas& atlas, const FontFile& file, ImFontConfig config,
              const ImWchar* ranges) {
  // Opened at the end, so that tellg gives the size. A missing or empty file returns false before
  // anything is allocated.
  std::ifstream in(file.path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  if (size <= 0) {
    return false;
  }
  // The atlas frees the data with ImGui's allocator, so it has to come from the same one. Until
  // the atlas takes it over, a failed read must free it here.
  void* data = IM_ALLOC(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(static_cast<char*>(data), size)) {
    IM_FREE(data);
    return false;
  }
  config.FontNo = file.index;
  config.FontDataOwnedByAtlas = true;
  return atlas.AddFontFromMemoryTTF(data, static_cast<int>(size), config.SizePixels, &config,
                                    ranges) != nullptr;
}

ImFont* add_text_font(ImFontAtlas& atlas, const std::optional<FontFile>& file, float size,
                      Role role) {
  ImFontConfig config;
  config.SizePixels = size;
  ImStrncpy(config.Name, role_name(role), sizeof config.Name);
  if (!file || !add_file(atlas, *file, config, text_ranges)) {
    // The built-in font gets the same config, so it keeps the role's name and font still finds it.
    atlas.AddFontDefault(&config);
  }
  return atlas.Fonts.back();
}

// Queues every icon as a custom rectangle of the font added last. ImGui's own
// path cannot take the ones above U+FFFF, and one path for all keeps them alike.
void add_icons(ImFontAtlas& atlas, const FontFiles& files, float size, Rasteriser& rasteriser,
               std::vector<PendingIcon>& pending) {
  ImFont* font = atlas.Fonts.back();
  for (const IconFont& icon_font : files.icons) {
    auto bitmap = rasteriser.render(icon_font.file, icon_font.code_point, size * icon_scale);
    if (!bitmap) {
      continue;
    }
    // Dereferenced unchecked: every icon in files must come from icon_code_points, as those from
    // discover do.
    const ImWchar code_point = *atlas_code_point(icon_font.code_point);
    // The vertical offset is left at 0 because centre_icons sets it after the build.
    const int rect =
        atlas.AddCustomRectFontGlyph(font, code_point, bitmap->width, bitmap->height,
                                     bitmap->advance, ImVec2(static_cast<float>(bitmap->left), 0));
    pending.push_back(PendingIcon{font, code_point, rect, std::move(*bitmap)});
  }
}

// Copies each icon's pixels into its rectangle.
void draw_icons(ImFontAtlas& atlas, const std::vector<PendingIcon>& pending) {
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  for (const PendingIcon& icon_glyph : pending) {
    const ImFontAtlasCustomRect& rect = *atlas.GetCustomRectByIndex(icon_glyph.rect);
    const Bitmap& bitmap = icon_glyph.bitmap;
    for (int row = 0; row < bitmap.height; ++row) {
      const std::size_t from = static_cast<std::size_t>(row) * bitmap.width;
      // The texture has one byte per pixel. In a texture 512 wide, row 2 of a rectangle at X 10, Y
      // 3 starts at 5 * 512 + 10 = 2570.
      unsigned char* to = pixels + static_cast<std::ptrdiff_t>(rect.Y + row) * width + rect.X;
      std::copy_n(bitmap.alpha.begin() + static_cast<std::ptrdiff_t>(from), bitmap.width, to);
    }
  }
}

// Icons come from a symbol font whose glyphs sit anywhere between its own
// ascent and descent; centred on the text line they look alike in a row of
// buttons, whatever their shape.
void centre_icons(ImFont& font) {
  for (ImFontGlyph& glyph : font.Glyphs) {
    const bool is_icon =
        std::any_of(icon_code_points.begin(), icon_code_points.end(),
                    [&](char32_t c) { return atlas_code_point(c) == glyph.Codepoint; });
    if (is_icon) {
      const float height = glyph.Y1 - glyph.Y0;
      // With a font size of 20, an icon 14 high spans 3 to 17. One taller than the line gets a
      // negative top and overhangs equally on both sides, give or take the rounding.
      glyph.Y0 = std::round((font.FontSize - height) / 2);
      glyph.Y1 = glyph.Y0 + height;
    }
  }
}

FontSet add_fonts(ImFontAtlas& atlas, const FontFiles& files, const Sizes& sizes,
                  std::vector<PendingIcon>& pending) {
  // Shared by all four roles, so a symbol font is opened once. It can go when this function
  // returns because the pending icons hold their own pixels.
  Rasteriser rasteriser;
  FontSet set;
  const std::pair<ImFont**, Role> roles[] = {{&set.body, Role::Body},
                                             {&set.heading, Role::Heading},
                                             {&set.small, Role::Small},
                                             {&set.monospace, Role::Monospace}};
  for (const auto& [slot, role] : roles) {
    const float size = role == Role::Body      ? sizes.body
                       : role == Role::Heading ? sizes.heading
                       : role == Role::Small   ? sizes.small
                                               : sizes.monospace;
    *slot = add_text_font(atlas, role == Role::Monospace ? files.monospace : files.proportional,
                          size, role);
    add_icons(atlas, files, size, rasteriser, pending);
  }
  return set;
}

}  // namespace

FontSet build_atlas(ImFontAtlas& atlas, const FontFiles& files, const Sizes& sizes) {
  // Clearing destroys the fonts of any earlier build, so ImFont pointers taken from this atlas
  // before the call must not be used afterwards.
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  std::vector<PendingIcon> pending;
  FontSet set = add_fonts(atlas, files, sizes, pending);
  if (!atlas.Build()) {
    // A file fontconfig named could not be read: ImGui's own font still works.
    return files.proportional || files.monospace || !files.icons.empty()
               ? build_atlas(atlas, FontFiles{}, sizes)
               : set;
  }
  // Rectangles have positions and fonts have glyphs only after a successful build, so both steps
  // must follow it.
  draw_icons(atlas, pending);
  for (ImFont* font : atlas.Fonts) {
    centre_icons(*font);
  }
  return set;
}

// Looks in the current context's atlas, so a context must be current. Without a font named for the
// role it falls back to the default font, then to the first in the atlas, and returns null only
// when there is none.
ImFont* font(Role role) {
  const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  for (ImFont* candidate : atlas.Fonts) {
    if (candidate->ConfigData != nullptr &&
        std::strcmp(candidate->ConfigData->Name, role_name(role)) == 0) {
      return candidate;
    }
  }
  const ImGuiIO& io = ImGui::GetIO();
  if (io.FontDefault != nullptr) {
    return io.FontDefault;
  }
  return atlas.Fonts.empty() ? nullptr : atlas.Fonts[0];
}

}  // namespace toolkit::fonts
