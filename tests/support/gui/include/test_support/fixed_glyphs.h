// A stand-in for the glyph cache on a fixed grid of 8 by 16 pixel cells, with nothing rasterised,
// for the tests and benchmarks of the text field and of what draws through it.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "toolkit/glyph_cache.h"
#include "toolkit/text_field.h"

namespace test_support {

inline const ImVec2 glyph_cell(8, 16);

// The texture of the glyphs that have an image, so a test can tell their draw commands apart.
inline const auto glyph_texture =
    reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(0x7E47));

// Which characters take two cells; the rest take one.
enum class Wide {
  None,
  EastAsian,          // U+3000 to U+9FFF: kana and CJK ideographs
  Emoji,              // U+1F300 to U+1FAFF
  EastAsianAndEmoji,  // both of the above
  FromEastAsian,      // everything from U+3000 on
};

// What a glyph's image is.
enum class Ink {
  None,  // no image: the field lays out and draws nothing textured
  Cell,  // one image filling one cell, the same for every character
  // An image as wide as the character's cells, carrying its code point in its texture
  // coordinates (u0 = u1 = code point), so a test reads the screen back from the draw lists.
  Code,
};

class FixedGlyphs : public toolkit::text_field::Glyphs {
 public:
  explicit FixedGlyphs(Wide wide = Wide::None, Ink ink = Ink::None) : wide_(wide), ink_(ink) {}

  ImVec2 cell() const override { return glyph_cell; }
  int columns(char32_t c) const override;
  const toolkit::GlyphQuad* glyph(char32_t c) override;
  ImTextureID texture() const override { return ink_ == Ink::None ? nullptr : glyph_texture; }

  // How many glyphs were asked for.
  std::size_t calls = 0;

 private:
  Wide wide_;
  Ink ink_;
  toolkit::GlyphQuad cell_quad_{ImVec2(0, 0), ImVec2(1, 1), ImVec2(0, 0), glyph_cell, false};
  std::unordered_map<char32_t, toolkit::GlyphQuad> quads_;
};

}  // namespace test_support
