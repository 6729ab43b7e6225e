// Glyphs of the code text field: FreeType rasterises each character on first
// use into an RGBA atlas of the cache's own, with fallback fonts from fontconfig.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace toolkit {

// Where a character's image lies in the atlas and where it goes on screen.
struct GlyphQuad {
  ImVec2 uv0, uv1;  // corners of the image in the atlas texture (normalised)
  // Top left of the image from the top left of the character's first cell, in
  // pixels; the image lies inside columns(c) cells, so nothing spills over.
  ImVec2 offset, size;
  // The image carries its own colours (colour emoji): draw it with a white
  // tint. Otherwise the image is white with coverage in alpha, to be tinted.
  bool colour = false;
};

struct GlyphCacheOptions {
  float pixel_size = 16;       // font size in pixels (an em)
  std::string monospace_file;  // empty: fontconfig's best match for "monospace"
  int monospace_index = 0;     // face index inside monospace_file
  // The atlas starts at this size, doubles its height when full and is
  // cleared and refilled (generation() changes) past max_atlas_height.
  int atlas_width = 1024;
  int atlas_height = 512;
  int max_atlas_height = 8192;
};

// Rows of the atlas that changed since the renderer last took its pixels.
struct AtlasChange {
  bool resized = false;  // new size (grown or cleared): upload the whole atlas
  int first_row = 0;
  int row_count = 0;
};

// Columns a character takes in the monospace grid, the same everywhere:
// - 2 for East Asian Wide and Fullwidth characters (emoji included), 1 for
//   everything else, ambiguous-width characters included;
// - never 0: combining marks, format characters (zero-width joiner, variation
//   selectors, byte order mark) and control characters take a cell of their
//   own, so every character index has its own caret position and nothing is
//   hidden. A combining mark is drawn alone, centred in its cell. Tab counts
//   1 here; the text field gives it its tab-stop width itself.
int char_columns(char32_t c);

// - glyph() rasterises a character once; later calls are a table look-up
//   (an array for ASCII, a flat hash otherwise).
// - A character no font has shows as a replacement box of its width; C0
//   controls other than tab, line feed and carriage return, and DEL, show as
//   their control pictures (U+2400 onwards) where a font has those, else as a
//   box; C1 controls show as a box.
//   Only how a character looks is decided here: text is never changed.
// - A GlyphQuad pointer stays valid until set_pixel_size() or an atlas reset,
//   both of which change generation(). Growth keeps pointers and moves no
//   pixels, but rewrites every quad's uv (also a generation() change).
// - Vertices a frame emitted before the atlas grew carry the old uv. The
//   renderer hook therefore grows the atlas between frames (make_room()), so
//   it only grows while a frame draws when one frame alone fills a quarter.
// - The cache never touches the GPU: a renderer hook uploads pixels() when
//   pending_change() says so and hands its texture back with set_texture().
class GlyphCache {
 public:
  explicit GlyphCache(const GlyphCacheOptions& options = {});
  ~GlyphCache();
  GlyphCache(const GlyphCache&) = delete;
  GlyphCache& operator=(const GlyphCache&) = delete;

  // Width and height in pixels of one cell of the monospace grid.
  ImVec2 cell() const;
  // Distance in pixels from the top of a cell to the baseline.
  float baseline() const;
  int columns(char32_t c) const { return char_columns(c); }
  // The character's quad, rasterised on first use; nullptr for characters
  // with no ink: spaces, tab, line breaks, and the default-ignorable ones
  // (zero-width space and joiner, variation selectors, soft hyphen, BOM),
  // which still take their cell.
  const GlyphQuad* glyph(char32_t c);
  // The texture the renderer made of the atlas; null until it made one.
  ImTextureID texture() const;

  float pixel_size() const;
  // Rebuilds the cache for a new font size (no-op for the current size).
  void set_pixel_size(float pixel_size);
  // False when no monospace font could be opened: the grid then uses a
  // nominal cell for the size, and fallback fonts draw every character.
  bool has_font() const;
  // Changes whenever existing quads change (growth, reset, new size).
  std::uint64_t generation() const;

  // For the renderer hook: the atlas as rows of 32-bit pixels, bytes R, G, B,
  // A in memory order, atlas_width() pixels per row, straight alpha.
  int atlas_width() const;
  int atlas_height() const;
  const std::vector<std::uint32_t>& pixels() const;
  std::optional<AtlasChange> pending_change() const;
  // Marks pending changes uploaded.
  void clear_change();
  // Grows the atlas now if less than a quarter of it is free. Call it after
  // the frame's pixels went to the GPU and before the next frame draws.
  void make_room();
  void set_texture(ImTextureID texture);

  // How many characters FreeType rasterised since construction.
  std::size_t rasterised() const;
  // The font file a character's image came from; empty for blanks and boxes.
  std::string font_file(char32_t c);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace toolkit
