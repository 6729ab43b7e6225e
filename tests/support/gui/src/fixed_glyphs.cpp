#include "test_support/fixed_glyphs.h"

namespace test_support {

namespace {

bool east_asian(char32_t c) { return c >= 0x3000 && c <= 0x9FFF; }
bool emoji(char32_t c) { return c >= 0x1F300 && c <= 0x1FAFF; }

bool wide(Wide rule, char32_t c) {
  switch (rule) {
    case Wide::None:
      return false;
    case Wide::EastAsian:
      return east_asian(c);
    case Wide::Emoji:
      return emoji(c);
    case Wide::EastAsianAndEmoji:
      return east_asian(c) || emoji(c);
    case Wide::FromEastAsian:
      return c >= 0x3000;
  }
  return false;
}

}  // namespace

int FixedGlyphs::columns(char32_t c) const { return wide(wide_, c) ? 2 : 1; }

const toolkit::GlyphQuad* FixedGlyphs::glyph(char32_t c) {
  ++calls;
  switch (ink_) {
    case Ink::None:
      return nullptr;
    case Ink::Cell:
      return &cell_quad_;
    case Ink::Code:
      break;
  }
  const auto code = static_cast<float>(c);
  const ImVec2 size(glyph_cell.x * static_cast<float>(columns(c)), glyph_cell.y);
  return &quads_
              .try_emplace(c, toolkit::GlyphQuad{ImVec2(code, 0), ImVec2(code, 1), ImVec2(0, 0),
                                                 size, false})
              .first->second;
}

}  // namespace test_support
