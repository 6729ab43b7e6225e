// The program's fonts: found on the system with fontconfig and built into an
// ImGui font atlas, with the icon glyphs above U+FFFF drawn in as private-use characters.
#pragma once

#include <imgui.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct _FcConfig;

namespace toolkit::fonts {

// The glyphs the panels draw as icons. ImWchar is 16 bits here, so ImGui's text
// functions turn the ones above U+FFFF into U+FFFD; `icon` gives the text that
// draws them.
inline constexpr std::array<char32_t, 12> icon_code_points{
    0x1F5C0, 0x1F5D6, 0x1F50E, 0x1F5D7, 0x26ED, 0x1F4BE,
    0x27F2,  0x27F3,  0x1F4C2, 0x2716,  0x23F5, 0x23F7,
};

// The first private-use character the icons above U+FFFF are mapped to.
inline constexpr ImWchar first_private_use = 0xE000;

// The character an icon is found under in an atlas `build_atlas` made: the
// code point itself below U+10000, its private-use stand-in above; nullopt for
// a code point above U+FFFF that is not an icon.
std::optional<ImWchar> atlas_code_point(char32_t code_point);

// The UTF-8 text that draws `code_point` with a font `build_atlas` made;
// U+FFFD for a code point above U+FFFF that is not an icon.
std::string icon(char32_t code_point);

// A font file and the face within it, as fontconfig names them.
struct FontFile {
  std::string path;
  int index = 0;
  friend bool operator==(const FontFile&, const FontFile&) = default;
};

// The font that draws one icon.
struct IconFont {
  char32_t code_point = 0;
  FontFile file;
  friend bool operator==(const IconFont&, const IconFont&) = default;
};

struct FontFiles {
  std::optional<FontFile> proportional;
  std::optional<FontFile> monospace;
  // One per icon some font has, in the order of `icon_code_points`.
  std::vector<IconFont> icons;
};

// A fontconfig configuration with the system's fonts, loaded once and asked
// many times; its own, so nothing depends on fontconfig's global default.
class Finder {
 public:
  Finder();
  ~Finder();
  Finder(const Finder&) = delete;
  Finder& operator=(const Finder&) = delete;

  // The best match for a fontconfig pattern such as "monospace" or
  // "sans-serif"; nullopt when fontconfig has no fonts at all.
  std::optional<FontFile> match(const char* pattern) const;
  // The best scalable, uncoloured font that has every one of `code_points`.
  std::optional<FontFile> covering(std::span<const char32_t> code_points) const;

 private:
  _FcConfig* config_;
};

// A proportional and a monospace font, and for the icons one font that has
// them all when there is one (so they look alike), else the best font for each.
FontFiles discover(const Finder& finder);

// Text sizes in pixels, one font each.
struct Sizes {
  float body = 14;
  float heading = 18;
  float small = 11.5F;
  float monospace = 13;
};

enum class Role { Body, Heading, Small, Monospace };

struct FontSet {
  ImFont* body = nullptr;
  ImFont* heading = nullptr;
  ImFont* small = nullptr;
  ImFont* monospace = nullptr;
};

// Clears `atlas` and builds it from `files`: each size of `sizes` in its
// family, with the icons rasterised by FreeType into custom rectangles under
// `atlas_code_point`, a little larger than the text and centred on its line.
// A missing file falls back to ImGui's built-in font. The body font comes
// first, so ImGui uses it by default.
// - Call it outside a frame of any context that uses the atlas; the renderer
//   must upload the texture again afterwards.
FontSet build_atlas(ImFontAtlas& atlas, const FontFiles& files, const Sizes& sizes = {});

// The font of `role` in the current context's atlas as `build_atlas` made it,
// else the context's default font.
ImFont* font(Role role);

}  // namespace toolkit::fonts
