#include "test_support/drawn_text.h"

#include <imgui_internal.h>

#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace test_support {

namespace {

struct AtlasGlyph {
  const ImFont* font;
  const ImFontGlyph* glyph;
};

// Glyphs keyed by the atlas coordinates of their top-left corner, which are
// unique per glyph and copied unchanged into every quad drawn for it.
using GlyphIndex = std::map<std::pair<float, float>, AtlasGlyph>;

struct PlacedGlyph {
  unsigned int codepoint;
  float left;    // the pen position the glyph was drawn at
  float right;   // the pen position after it
  float top;     // the line's top
  float height;  // the font's size as drawn
};

GlyphIndex index_glyphs(const ImFontAtlas& fonts) {
  GlyphIndex index;
  for (const ImFont* font : fonts.Fonts) {
    for (const ImFontGlyph& glyph : font->Glyphs) {
      if (glyph.Visible != 0) {
        index.emplace(std::pair(glyph.U0, glyph.V0), AtlasGlyph{font, &glyph});
      }
    }
  }
  return index;
}

// The glyph whose quad starts at `vertices[i]`, if one does.
std::optional<PlacedGlyph> glyph_at(const ImVector<ImDrawVert>& vertices, int i,
                                    const GlyphIndex& index) {
  if (i + 3 >= vertices.Size) {
    return std::nullopt;
  }
  const auto found = index.find(std::pair(vertices[i].uv.x, vertices[i].uv.y));
  if (found == index.end()) {
    return std::nullopt;
  }
  const ImFontGlyph& glyph = *found->second.glyph;
  const ImDrawVert& far_corner = vertices[i + 2];
  if (far_corner.uv.x != glyph.U1 || far_corner.uv.y != glyph.V1) {
    return std::nullopt;
  }
  const float width = glyph.X1 - glyph.X0;
  const float scale = width > 0 ? (far_corner.pos.x - vertices[i].pos.x) / width : 1.0F;
  const float left = vertices[i].pos.x - glyph.X0 * scale;
  return PlacedGlyph{glyph.Codepoint, left, left + glyph.AdvanceX * scale,
                     vertices[i].pos.y - glyph.Y0 * scale, found->second.font->FontSize * scale};
}

void append_list(std::string& text, const ImDrawList& list, const GlyphIndex& index) {
  std::optional<PlacedGlyph> previous;
  for (int i = 0; i < list.VtxBuffer.Size; ++i) {
    const auto glyph = glyph_at(list.VtxBuffer, i, index);
    if (!glyph) {
      continue;
    }
    if (previous) {
      if (std::abs(glyph->top - previous->top) >= previous->height / 2) {
        text += '\n';
      } else if (std::abs(glyph->left - previous->right) >= 1) {
        text += ' ';
      }
    } else if (!text.empty()) {
      text += '\n';
    }
    char utf8[5];
    text += ImTextCharToUtf8(utf8, glyph->codepoint);
    previous = glyph;
    i += 3;
  }
}

}  // namespace

std::string drawn_text(const ImDrawData& data, const ImFontAtlas& fonts) {
  const GlyphIndex index = index_glyphs(fonts);
  std::string text;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    append_list(text, *data.CmdLists[i], index);
  }
  return text;
}

}  // namespace test_support
