#include "toolkit/glyph_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using toolkit::GlyphCache;
using toolkit::GlyphCacheOptions;
using toolkit::GlyphQuad;

// Takes the fourth byte in memory, which is the same channel whatever the host's byte order;
// shifting by 24 bits would find it on little-endian hosts only.
std::uint8_t alpha_of(std::uint32_t pixel) {
  return std::bit_cast<std::array<std::uint8_t, 4>>(pixel)[3];
}

// The quad's image as it stands in the atlas now.
std::vector<std::uint32_t> image_of(const GlyphCache& cache, const GlyphQuad& quad) {
  const int width = cache.atlas_width();
  const int height = cache.atlas_height();
  // The uv are fractions of the atlas size: 0.25 in an atlas 64 wide is column 16. Rounding
  // absorbs float error, which truncation could turn into an edge one pixel off.
  const int x0 = static_cast<int>(std::lround(quad.uv0.x * static_cast<float>(width)));
  const int y0 = static_cast<int>(std::lround(quad.uv0.y * static_cast<float>(height)));
  const int x1 = static_cast<int>(std::lround(quad.uv1.x * static_cast<float>(width)));
  const int y1 = static_cast<int>(std::lround(quad.uv1.y * static_cast<float>(height)));
  // One quad unit must be one atlas pixel, or the glyph would be scaled when drawn. These are
  // EXPECTs because gtest's ASSERT macros return without a value, which a function returning a
  // vector cannot do.
  EXPECT_EQ(x1 - x0, static_cast<int>(quad.size.x));
  EXPECT_EQ(y1 - y0, static_cast<int>(quad.size.y));
  std::vector<std::uint32_t> image;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      // Rows are stored one after another, so a pixel's index is y * width + x. The edges x1 and
      // y1 are exclusive. The pixels are copied, so the image stays as it was when the atlas later
      // changes.
      image.push_back(cache.pixels()[static_cast<std::size_t>(y) * width + x]);
    }
  }
  return image;
}

// Counts pixels that are not fully transparent, so faint antialiased edges count as well.
int ink(const std::vector<std::uint32_t>& image) {
  int count = 0;
  for (std::uint32_t pixel : image) {
    count += alpha_of(pixel) > 0 ? 1 : 0;
  }
  return count;
}

// The quad lies inside the character's cells.
void expect_inside_cells(const GlyphCache& cache, char32_t c, const GlyphQuad& quad) {
  // A two-column character may use both of its cells: with cells 10 wide, its quad may reach x =
  // 20.
  const float width = cache.cell().x * static_cast<float>(cache.columns(c));
  EXPECT_GE(quad.offset.x, 0) << std::hex << static_cast<std::uint32_t>(c);
  EXPECT_GE(quad.offset.y, 0) << std::hex << static_cast<std::uint32_t>(c);
  EXPECT_LE(quad.offset.x + quad.size.x, width) << std::hex << static_cast<std::uint32_t>(c);
  EXPECT_LE(quad.offset.y + quad.size.y, cache.cell().y)
      << std::hex << static_cast<std::uint32_t>(c);
}

// A code point no font has: a noncharacter.
constexpr char32_t no_font_has = 0x10FFFF;

TEST(GlyphCache, CellMetricsAreStableAndFollowTheSize) {
  GlyphCache cache;
  ASSERT_TRUE(cache.has_font());
  const ImVec2 cell = cache.cell();
  EXPECT_GT(cell.x, 0);
  EXPECT_GT(cell.y, cell.x);
  // Cells must be whole pixels, so that any column or row times the cell size still falls on a
  // pixel boundary.
  EXPECT_EQ(cell.x, std::round(cell.x));
  EXPECT_EQ(cell.y, std::round(cell.y));
  EXPECT_GT(cache.baseline(), 0);
  EXPECT_LT(cache.baseline(), cell.y);

  GlyphCache other;
  EXPECT_EQ(other.cell().x, cell.x);
  EXPECT_EQ(other.cell().y, cell.y);

  cache.set_pixel_size(32);
  EXPECT_GT(cache.cell().x, cell.x);
  EXPECT_GT(cache.cell().y, cell.y);
  // Returning to 16, the default size, must give exactly the first metrics, with nothing left over
  // from size 32.
  cache.set_pixel_size(16);
  EXPECT_EQ(cache.cell().x, cell.x);
  EXPECT_EQ(cache.cell().y, cell.y);
}

TEST(GlyphCache, ColumnsAreOneOrTwoNeverZero) {
  struct Case {
    char32_t c;
    int columns;
    const char* what;
  };
  const Case cases[] = {
      {U'a', 1, "ASCII"},
      {U'\t', 1, "tab (the field lays tabs out itself)"},
      {0x00, 1, "NUL"},
      {0x7F, 1, "DEL"},
      {0x85, 1, "C1 control"},
      {U'é', 1, "accented Latin"},
      {U'Ω', 1, "Greek (ambiguous width)"},
      {U'Ж', 1, "Cyrillic (ambiguous width)"},
      {0x0301, 1, "combining acute accent"},
      {0x200D, 1, "zero-width joiner"},
      {0xFE0F, 1, "variation selector 16"},
      {U'漢', 2, "CJK ideograph"},
      {U'가', 2, "Hangul syllable"},
      {0x3000, 2, "ideographic space"},
      {U'Ａ', 2, "fullwidth Latin"},
      {U'ｶ', 1, "halfwidth katakana"},
      {0x1F600, 2, "emoji above U+FFFF"},
      {0x20000, 2, "CJK extension B"},
      {no_font_has, 1, "noncharacter"},
  };
  GlyphCache cache;
  for (const Case& c : cases) {
    EXPECT_EQ(toolkit::char_columns(c.c), c.columns) << c.what;
    EXPECT_EQ(cache.columns(c.c), c.columns) << c.what;
  }
}

TEST(GlyphCache, EveryScriptResolvesToInkFromASystemFont) {
  struct Case {
    char32_t c;
    const char* what;
    bool colour;
  };
  const Case cases[] = {
      {U'A', "ASCII", false},
      {U'g', "ASCII descender", false},
      {U'é', "Latin-1", false},
      {U'Ω', "Greek", false},
      {U'Ж', "Cyrillic", false},
      {U'漢', "CJK", false},
      {0x1F600, "emoji", true},
      {0x1D400, "mathematical bold A", false},
      {0x26A1, "emoji below U+10000", true},
  };
  GlyphCache cache;
  const GlyphQuad* box = cache.glyph(no_font_has);
  ASSERT_NE(box, nullptr);
  for (const Case& c : cases) {
    const GlyphQuad* quad = cache.glyph(c.c);
    ASSERT_NE(quad, nullptr) << c.what;
    EXPECT_NE(quad, box) << c.what;
    EXPECT_FALSE(cache.font_file(c.c).empty()) << c.what;
    EXPECT_GT(ink(image_of(cache, *quad)), 4) << c.what;
    EXPECT_EQ(quad->colour, c.colour) << c.what;
    expect_inside_cells(cache, c.c, *quad);
  }
  // The wide ones use their second cell.
  EXPECT_GT(cache.glyph(U'漢')->size.x, cache.cell().x);
  EXPECT_GT(cache.glyph(0x1F600)->size.x, cache.cell().x);
  // ASCII comes from the monospace font, the ideograph from a fallback.
  EXPECT_NE(cache.font_file(U'A'), cache.font_file(U'漢'));
}

TEST(GlyphCache, TheSameCharacterIsRasterisedOnce) {
  GlyphCache cache;
  for (char32_t c : {U'A', U'Ж', U'漢', char32_t{0x1F600}, no_font_has}) {
    const GlyphQuad* first = cache.glyph(c);
    const std::size_t count = cache.rasterised();
    const GlyphQuad* again = cache.glyph(c);
    EXPECT_EQ(again, first);
    EXPECT_EQ(cache.rasterised(), count);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(again->uv0.x, first->uv0.x);
    EXPECT_EQ(again->offset.y, first->offset.y);
  }
  EXPECT_EQ(cache.rasterised(), 4U) << "the box is drawn, not rasterised";
}

TEST(GlyphCache, ManyCharactersKeepTheirOwnEntries) {
  // Enough distinct code points to make the hash table grow several times.
  GlyphCache cache;
  std::vector<const GlyphQuad*> first;
  for (char32_t c = 0x4E00; c < 0x4E00 + 1500; ++c) {
    // The pointers are kept while the table grows. The second loop expects the same ones, so
    // growth must not move a quad that a caller already holds.
    first.push_back(cache.glyph(c));
  }
  const std::size_t count = cache.rasterised();
  EXPECT_EQ(count, 1500U);
  // A null or a shared box returned for several characters would collapse in the set and make it
  // smaller than the list.
  std::set<const GlyphQuad*> distinct(first.begin(), first.end());
  EXPECT_EQ(distinct.size(), first.size());
  for (char32_t c = 0x4E00; c < 0x4E00 + 1500; ++c) {
    EXPECT_EQ(cache.glyph(c), first[c - 0x4E00]);
  }
  // An unchanged count shows that the second pass found all 1500 entries and drew none of them
  // again.
  EXPECT_EQ(cache.rasterised(), count);
}

// Null means there is nothing to draw. It does not mean the glyph is missing, since missing
// characters get a box.
TEST(GlyphCache, BlanksHaveNoQuad) {
  GlyphCache cache;
  for (char32_t c : {U' ', U'\t', U'\n', U'\r', char32_t{0xA0}, char32_t{0x3000}, char32_t{0x200B},
                     char32_t{0x200D}, char32_t{0xFE0F}, char32_t{0xFEFF}}) {
    EXPECT_EQ(cache.glyph(c), nullptr) << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(GlyphCache, MissingCharactersShowAsABoxOfTheirWidth) {
  GlyphCache cache;
  const GlyphQuad* narrow = cache.glyph(no_font_has);
  ASSERT_NE(narrow, nullptr);
  EXPECT_TRUE(cache.font_file(no_font_has).empty());
  EXPECT_EQ(cache.glyph(0x0378), narrow) << "unassigned Greek";
  EXPECT_EQ(cache.glyph(0x85), narrow) << "C1 control";
  const auto pixels = image_of(cache, *narrow);
  EXPECT_EQ(alpha_of(pixels.front()), 255) << "the outline is drawn";
  EXPECT_GT(ink(pixels), 8);
  expect_inside_cells(cache, no_font_has, *narrow);

  const char32_t wide_missing = 0x3FFFD;  // unassigned, in a wide plane
  ASSERT_EQ(cache.columns(wide_missing), 2);
  const GlyphQuad* wide = cache.glyph(wide_missing);
  ASSERT_NE(wide, nullptr);
  EXPECT_NE(wide, narrow);
  EXPECT_GT(wide->size.x, cache.cell().x);
  expect_inside_cells(cache, wide_missing, *wide);
}

TEST(GlyphCache, ControlCharactersShowTheirPictures) {
  GlyphCache cache;
  const GlyphQuad* box = cache.glyph(no_font_has);
  for (char32_t c : {char32_t{0x00}, char32_t{0x1B}, char32_t{0x7F}}) {
    const GlyphQuad* quad = cache.glyph(c);
    ASSERT_NE(quad, nullptr);
    EXPECT_NE(quad, box);
    EXPECT_FALSE(cache.font_file(c).empty());
    expect_inside_cells(cache, c, *quad);
  }
}

TEST(GlyphCache, GlyphsStayInsideTheirCells) {
  // Tall, wide and overhanging glyphs from the monospace font and fallbacks.
  const std::u32string text =
      U"AgjÅÉ_|@WMQ\u0301\u0327ǺΩЖЩ漢字ｶ가\U0001F600\U0001F44D\u2603\u263A"
      U"\u0E01\u05D0\u0627\u0915\U0001D400\U0001D49C\U00020000";
  // Scaled outlines round differently at each size, so a glyph that fits at 16 could still
  // overhang its cell at 9 or 23.
  for (float size : {9.0F, 16.0F, 23.0F}) {
    GlyphCacheOptions options;
    options.pixel_size = size;
    GlyphCache cache(options);
    for (char32_t c : text) {
      if (const GlyphQuad* quad = cache.glyph(c)) {
        expect_inside_cells(cache, c, *quad);
      }
    }
  }
}

TEST(GlyphCache, GrowingTheAtlasKeepsEarlierQuads) {
  GlyphCacheOptions options;
  options.atlas_width = 64;
  options.atlas_height = 32;
  GlyphCache cache(options);
  // A new cache already reports a resize, so without this the check for a resize below would pass
  // even if the atlas never grew.
  cache.clear_change();
  const std::uint64_t generation = cache.generation();
  struct Seen {
    char32_t c;
    const GlyphQuad* quad;
    std::vector<std::uint32_t> image;
  };
  std::vector<Seen> seen;
  for (char32_t c : std::u32string(U"ABCDEFGHIJKLMNOPQRSTUVWXYZΩЖ漢字\U0001F600abcdefghijklm")) {
    const GlyphQuad* quad = cache.glyph(c);
    ASSERT_NE(quad, nullptr);
    // The image is taken before later characters make the atlas grow, so it is the reference for
    // the comparison after growth.
    seen.push_back({c, quad, image_of(cache, *quad)});
  }
  EXPECT_GT(cache.atlas_height(), 32);
  EXPECT_GT(cache.generation(), generation);
  ASSERT_TRUE(cache.pending_change().has_value());
  EXPECT_TRUE(cache.pending_change()->resized);
  EXPECT_EQ(static_cast<std::size_t>(cache.atlas_width()) * cache.atlas_height(),
            cache.pixels().size());
  for (const Seen& s : seen) {
    EXPECT_EQ(cache.glyph(s.c), s.quad) << "the same quad, updated in place";
    // When the height doubles from 32 to 64, a glyph at row 16 goes from v = 0.5 to v = 0.25. Its
    // quad must be rewritten to match, or this would read other rows.
    EXPECT_EQ(image_of(cache, *s.quad), s.image) << "the same pixels under its new uv";
  }
}

TEST(GlyphCache, MakingRoomGrowsACrowdedAtlasOnly) {
  GlyphCacheOptions options;
  options.atlas_width = 64;
  options.atlas_height = 64;
  GlyphCache cache(options);
  const GlyphQuad* first = cache.glyph(U'A');
  ASSERT_NE(first, nullptr);
  const std::vector<std::uint32_t> first_image = image_of(cache, *first);
  float bottom = 0;
  bool grew = false;
  for (char32_t c : std::u32string(U"BCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) {
    const GlyphQuad* quad = cache.glyph(c);
    ASSERT_NE(quad, nullptr);
    ASSERT_EQ(cache.atlas_height(), 64) << "not full yet";
    // Follows the lowest edge used so far, in pixels. Multiplying by 64 is right because the
    // height was just asserted to be 64.
    bottom = std::max(bottom, quad->uv1.y * 64);
    const std::uint64_t generation = cache.generation();
    // The generation is read and the change cleared after the lookup, so whatever differs below
    // was done by make_room alone.
    cache.clear_change();
    cache.make_room();
    // The limit is three quarters of 64, which is row 48. With the bottom at 48, 192 <= 192 holds
    // and nothing may change; at 49, 196 exceeds 192 and the atlas must double.
    if (bottom * 4 <= 64 * 3) {
      EXPECT_EQ(cache.generation(), generation) << "a quarter is still free";
      EXPECT_EQ(cache.atlas_height(), 64);
      EXPECT_FALSE(cache.pending_change().has_value());
      continue;
    }
    EXPECT_EQ(cache.atlas_height(), 128);
    EXPECT_NE(cache.generation(), generation);
    ASSERT_TRUE(cache.pending_change().has_value());
    EXPECT_TRUE(cache.pending_change()->resized);
    EXPECT_EQ(image_of(cache, *first), first_image);
    grew = true;
    // The loop has to stop here, since the next round would assert a height of 64 again.
    break;
  }
  // Without this the test would pass even if the glyphs never went below row 48.
  EXPECT_TRUE(grew);
}

TEST(GlyphCache, AFullAtlasAtItsLargestStartsAgain) {
  GlyphCacheOptions options;
  options.atlas_width = 64;
  options.atlas_height = 32;
  options.max_atlas_height = 64;
  GlyphCache cache(options);
  const std::u32string text = U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t generation = cache.generation();
  for (char32_t c : text) {
    cache.glyph(c);
  }
  EXPECT_EQ(cache.atlas_height(), 32) << "started again at its first size";
  // The atlas goes from 32 to its limit of 64, and when that is full it returns to 32. Each of the
  // two steps must raise the generation, so that holders of old uv notice.
  EXPECT_GE(cache.generation(), generation + 2) << "grew once, then started again";
  // What is in the atlas now is right: the last glyphs read back intact.
  generation = cache.generation();
  for (char32_t c : text.substr(text.size() - 5)) {
    const GlyphQuad* quad = cache.glyph(c);
    ASSERT_NE(quad, nullptr);
    EXPECT_GT(ink(image_of(cache, *quad)), 4);
  }
  EXPECT_EQ(cache.generation(), generation) << "no reset while they fit";
}

TEST(GlyphCache, PendingChangesCoverNewGlyphsOnly) {
  GlyphCache cache;
  // A cache that has drawn nothing still reports a change, marked as resized, so that its user
  // creates the whole texture first.
  ASSERT_TRUE(cache.pending_change().has_value());
  EXPECT_TRUE(cache.pending_change()->resized);
  cache.clear_change();
  EXPECT_FALSE(cache.pending_change().has_value());

  const GlyphQuad* quad = cache.glyph(U'Ж');
  ASSERT_NE(quad, nullptr);
  const auto change = cache.pending_change();
  ASSERT_TRUE(change.has_value());
  EXPECT_FALSE(change->resized);
  const float top = quad->uv0.y * static_cast<float>(cache.atlas_height());
  EXPECT_LE(change->first_row, top);
  // The reported rows must cover the whole glyph: one 12 high at row 20 needs a first row of at
  // most 20 and an end of at least 32.
  EXPECT_GE(static_cast<float>(change->first_row + change->row_count), top + quad->size.y);
  cache.clear_change();
  // A cached glyph and a blank leave the pixels alone, so neither may cause another upload.
  cache.glyph(U'Ж');
  cache.glyph(U' ');
  EXPECT_FALSE(cache.pending_change().has_value());
}

TEST(GlyphCache, ANewSizeRebuildsEverything) {
  GlyphCache cache;
  // Copied by value, because the new size rebuilds the cache and the old measurements are needed
  // afterwards.
  const GlyphQuad small = *cache.glyph(U'M');
  const std::size_t count = cache.rasterised();
  const std::uint64_t generation = cache.generation();
  cache.set_pixel_size(16);
  EXPECT_EQ(cache.generation(), generation) << "the same size changes nothing";
  cache.set_pixel_size(32);
  EXPECT_EQ(cache.pixel_size(), 32);
  EXPECT_NE(cache.generation(), generation);
  EXPECT_TRUE(cache.pending_change().has_value());
  const GlyphQuad* large = cache.glyph(U'M');
  ASSERT_NE(large, nullptr);
  // The counter runs on across the rebuild, so drawing the M again adds one to the earlier count.
  EXPECT_EQ(cache.rasterised(), count + 1);
  // Doubling the size should nearly double the height; 1.5 leaves room for rounding. An M 12 high
  // must become more than 18 high.
  EXPECT_GT(large->size.y, small.size.y * 1.5F);
}

TEST(GlyphCache, WithoutTheMonospaceFontTheFallbacksFillANominalGrid) {
  GlyphCacheOptions options;
  // A path that cannot be opened makes the monospace font fail to load, which leaves only the
  // fallbacks.
  options.monospace_file = "/nonexistent/font.ttf";
  GlyphCache cache(options);
  EXPECT_FALSE(cache.has_font());
  EXPECT_GT(cache.cell().x, 0);
  EXPECT_GT(cache.cell().y, cache.cell().x);
  for (char32_t c : {U'a', U'W', U'Ж', U'漢'}) {
    const GlyphQuad* quad = cache.glyph(c);
    ASSERT_NE(quad, nullptr);
    EXPECT_FALSE(cache.font_file(c).empty());
    expect_inside_cells(cache, c, *quad);
  }
  EXPECT_EQ(cache.glyph(U' '), nullptr);
}

TEST(GlyphCache, TheTextureIsTheRenderersOwn) {
  GlyphCache cache;
  EXPECT_EQ(cache.texture(), nullptr);
  int token = 0;
  // Only the address is compared, so any pointer will do as a texture here.
  cache.set_texture(&token);
  EXPECT_EQ(cache.texture(), &token);
}

}  // namespace
