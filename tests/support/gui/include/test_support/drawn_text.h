// Reads the text back out of ImGui's draw lists by matching glyph quads against
// the font atlas, so a test can check what a frame put on screen.
#pragma once

#include <imgui.h>

#include <string>

namespace test_support {

// The text of every glyph in `data` drawn from a font of `fonts`, list by list
// in drawing order. A new row of glyphs starts a new line; a gap between glyphs
// on a row becomes one space.
// - Glyphs cut by a clip rectangle, and text drawn through other textures (the
//   code text field's glyph cache) are not seen.
// - Spaces are inferred, so runs of spaces read as one.
std::string drawn_text(const ImDrawData& data, const ImFontAtlas& fonts);

}  // namespace test_support
