#include "toolkit/glyph_cache.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "font_lookup.h"

namespace toolkit {

namespace {

// Entry values besides an index into the quads.
constexpr std::int32_t unknown = -1;      // not asked for since the last rebuild
constexpr std::int32_t blank_glyph = -2;  // no ink

// Transparent pixels between neighbouring images, so linear filtering never
// bleeds one glyph into the next.
constexpr int padding = 1;

std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{r, g, b, a});
}

std::array<std::uint8_t, 4> channels(std::uint32_t pixel) {
  return std::bit_cast<std::array<std::uint8_t, 4>>(pixel);
}

// Code point -> entry, open addressing with linear probing. Code points never
// reach 0xFFFFFFFF, which therefore marks an empty slot.
class CodePointMap {
 public:
  std::int32_t find(char32_t c) const {
    for (std::size_t i = slot_of(c);; i = (i + 1) & mask()) {
      if (slots_[i].key == c) {
        return slots_[i].value;
      }
      if (slots_[i].key == empty_key) {
        return unknown;
      }
    }
  }

  void insert(char32_t c, std::int32_t value) {
    if ((size_ + 1) * 4 > slots_.size() * 3) {
      grow();
    }
    std::size_t i = slot_of(c);
    while (slots_[i].key != empty_key && slots_[i].key != c) {
      i = (i + 1) & mask();
    }
    size_ += slots_[i].key == empty_key ? 1 : 0;
    slots_[i] = Slot{c, value};
  }

  void clear() {
    slots_.assign(first_capacity, Slot{});
    size_ = 0;
  }

 private:
  static constexpr char32_t empty_key = 0xFFFFFFFF;
  static constexpr std::size_t first_capacity = 256;
  struct Slot {
    char32_t key = empty_key;
    std::int32_t value = unknown;
  };

  std::size_t mask() const { return slots_.size() - 1; }
  // Fibonacci hashing spreads the runs of neighbouring code points a script
  // uses over the table.
  std::size_t slot_of(char32_t c) const {
    return static_cast<std::size_t>((std::uint64_t{c} * 0x9E3779B97F4A7C15ULL) >> 40) & mask();
  }

  void grow() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.size() * 2));
    size_ = 0;
    for (const Slot& slot : old) {
      if (slot.key != empty_key) {
        insert(slot.key, slot.value);
      }
    }
  }

  std::vector<Slot> slots_ = std::vector<Slot>(first_capacity);
  std::size_t size_ = 0;
};

// A rasterised character before it goes into the atlas.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // straight alpha
  float left = 0;                     // from the pen position to the image's left edge
  float top = 0;                      // from the baseline up to the image's top edge
  float advance = 0;                  // the pen's move
  bool colour = false;
  // Placed in the middle of its cells, ignoring the metrics.
  bool centre_x = false;
  bool centre_y = false;
};

struct Metrics {
  int cell_width = 1;
  int cell_height = 1;
  int baseline = 1;
};

// A place in the atlas for an image.
struct Spot {
  int x = 0;
  int y = 0;
  bool grew = false;  // the atlas grew to make room: every quad's uv changed
};

// The RGBA atlas: shelves of images filled left to right, top to bottom.
class Atlas {
 public:
  void reset(int width, int height, int max_height) {
    width_ = width;
    height_ = height;
    max_height_ = std::max(max_height, height);
    pixels_.assign(static_cast<std::size_t>(width_) * height_, 0);
    pen_x_ = pen_y_ = shelf_height_ = 0;
    change_ = AtlasChange{true, 0, height_};
  }

  // Where a width x height image goes; nullopt when the atlas is at its
  // largest and full.
  std::optional<Spot> allocate(int width, int height) {
    Spot spot;
    if (pen_x_ + width > width_) {
      pen_x_ = 0;
      pen_y_ += shelf_height_ + padding;
      shelf_height_ = 0;
    }
    while (pen_y_ + height > height_) {
      if (height_ * 2 > max_height_) {
        return std::nullopt;
      }
      grow();
      spot.grew = true;
    }
    spot.x = pen_x_;
    spot.y = pen_y_;
    pen_x_ += width + padding;
    shelf_height_ = std::max(shelf_height_, height);
    return spot;
  }

  void put(const Spot& spot, const Image& image) {
    for (int row = 0; row < image.height; ++row) {
      std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(row) * image.width,
                  image.width,
                  pixels_.begin() + static_cast<std::ptrdiff_t>(spot.y + row) * width_ + spot.x);
    }
    mark(spot.y, image.height);
  }

  // Grows the atlas while less than a quarter of it is free; true when it grew.
  bool grow_if_crowded() {
    bool grew = false;
    while ((pen_y_ + shelf_height_) * 4 > height_ * 3 && height_ * 2 <= max_height_) {
      grow();
      grew = true;
    }
    return grew;
  }

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<std::uint32_t>& pixels() const { return pixels_; }
  const std::optional<AtlasChange>& change() const { return change_; }
  void clear_change() { change_.reset(); }

 private:
  void grow() {
    height_ *= 2;
    pixels_.resize(static_cast<std::size_t>(width_) * height_, 0);
    change_ = AtlasChange{true, 0, height_};
  }

  void mark(int first_row, int rows) {
    if (!change_) {
      change_ = AtlasChange{false, first_row, rows};
      return;
    }
    const int first = std::min(change_->first_row, first_row);
    const int end = std::max(change_->first_row + change_->row_count, first_row + rows);
    change_->first_row = first;
    change_->row_count = end - first;
  }

  int width_ = 0;
  int height_ = 0;
  int max_height_ = 0;
  std::vector<std::uint32_t> pixels_;
  int pen_x_ = 0;
  int pen_y_ = 0;
  int shelf_height_ = 0;
  std::optional<AtlasChange> change_;
};

// Where an image lies in the atlas and which face it came from (-1: none).
struct Placed {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int face = -1;
};

// ---- FreeType and fontconfig handles

using font_lookup::FontSet;
using font_lookup::Library;
using font_lookup::open_library;
using font_lookup::Pattern;
using fonts::FontFile;

struct Face {
  FontFile file;
  font_lookup::Face face;  // null when the file could not be opened
};

// The family pattern after fontconfig's configured and default substitutions.
Pattern family_pattern(const char* family) {
  Pattern pattern(FcPatternCreate());
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  font_lookup::substitute(nullptr, *pattern);
  return pattern;
}

// The font fontconfig matches best to "monospace".
std::optional<FontFile> match_monospace() {
  const Pattern pattern = family_pattern("monospace");
  return font_lookup::best_match(nullptr, *pattern);
}

// Every font that adds characters to those before it, best match to
// `family` first.
FontSet sort_fonts(const char* family) {
  const Pattern pattern = family_pattern(family);
  return font_lookup::sorted_fonts(nullptr, *pattern, true);
}

// ---- Rasterising

void set_pixel_size(FT_Face face, float pixel_size) {
  const auto size = static_cast<FT_F26Dot6>(std::lround(std::max(pixel_size, 1.0F) * 64.0F));
  FT_Set_Char_Size(face, 0, size, 72, 72);
}

Metrics measure(FT_Face face, float pixel_size) {
  set_pixel_size(face, pixel_size);
  const FT_Size_Metrics& size = face->size->metrics;
  const int ascender = static_cast<int>(std::ceil(static_cast<double>(size.ascender) / 64.0));
  const int descender = static_cast<int>(std::ceil(static_cast<double>(-size.descender) / 64.0));
  Metrics metrics;
  metrics.cell_height = std::max(ascender + descender, 1);
  metrics.baseline = std::clamp(ascender, 1, metrics.cell_height);
  metrics.cell_width = static_cast<int>(std::lround(pixel_size * 0.6F));
  if (FT_Load_Char(face, 'M', FT_LOAD_TARGET_LIGHT) == 0) {
    metrics.cell_width = static_cast<int>(std::lround(face->glyph->advance.x / 64.0));
  }
  metrics.cell_width = std::max(metrics.cell_width, 1);
  return metrics;
}

// The grid when no font can be opened.
Metrics nominal_metrics(float pixel_size) {
  Metrics metrics;
  metrics.cell_width = std::max(1, static_cast<int>(std::lround(pixel_size * 0.6F)));
  metrics.cell_height = std::max(2, static_cast<int>(std::lround(pixel_size * 1.2F)));
  metrics.baseline = std::max(1, static_cast<int>(std::lround(pixel_size * 0.95F)));
  return metrics;
}

const std::uint8_t* bitmap_row(const FT_Bitmap& bitmap, int row) {
  const int pitch = bitmap.pitch;
  const int rows = static_cast<int>(bitmap.rows);
  // A negative pitch means the rows are stored bottom-up.
  const int stored = pitch >= 0 ? row : rows - 1 - row;
  return bitmap.buffer + static_cast<std::ptrdiff_t>(stored) * std::abs(pitch);
}

std::uint32_t bitmap_pixel(const FT_Bitmap& bitmap, const std::uint8_t* row, int x) {
  switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_MONO:
      return rgba(255, 255, 255, ((row[x / 8] >> (7 - x % 8)) & 1) != 0 ? 255 : 0);
    case FT_PIXEL_MODE_BGRA: {
      // FreeType hands out premultiplied colour; the atlas holds straight alpha.
      const int alpha = row[x * 4 + 3];
      const auto straight = [alpha](int premultiplied) {
        return static_cast<std::uint8_t>(
            alpha == 0 ? 0 : std::min(255, (premultiplied * 255 + alpha / 2) / alpha));
      };
      return rgba(straight(row[x * 4 + 2]), straight(row[x * 4 + 1]), straight(row[x * 4]),
                  static_cast<std::uint8_t>(alpha));
    }
    default:  // FT_PIXEL_MODE_GRAY: coverage
      return rgba(255, 255, 255, row[x]);
  }
}

// The image of the glyph in `slot`, which must hold a bitmap.
Image image_of(const FT_GlyphSlot slot) {
  const FT_Bitmap& bitmap = slot->bitmap;
  Image image;
  image.width = static_cast<int>(bitmap.width);
  image.height = static_cast<int>(bitmap.rows);
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = bitmap_row(bitmap, y);
    for (int x = 0; x < image.width; ++x) {
      image.pixels[static_cast<std::size_t>(y) * image.width + x] = bitmap_pixel(bitmap, row, x);
    }
  }
  image.left = static_cast<float>(slot->bitmap_left);
  image.top = static_cast<float>(slot->bitmap_top);
  image.advance = static_cast<float>(slot->advance.x) / 64.0F;
  image.colour = bitmap.pixel_mode == FT_PIXEL_MODE_BGRA;
  return image;
}

std::optional<Image> render(FT_Face face, FT_UInt index, FT_Int32 flags) {
  if (FT_Load_Glyph(face, index, flags) != 0) {
    return std::nullopt;
  }
  if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    return std::nullopt;
  }
  return image_of(face->glyph);
}

// Sum of premultiplied channels of the source pixels in [x0, x1) x [y0, y1),
// divided back to one straight-alpha pixel.
std::uint32_t average(const Image& source, int x0, int x1, int y0, int y1) {
  std::array<double, 4> sum{};
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const auto c = channels(source.pixels[static_cast<std::size_t>(y) * source.width + x]);
      const double alpha = c[3];
      sum[0] += c[0] * alpha;
      sum[1] += c[1] * alpha;
      sum[2] += c[2] * alpha;
      sum[3] += alpha;
    }
  }
  const double count = static_cast<double>(x1 - x0) * (y1 - y0);
  const auto byte = [](double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
  };
  if (sum[3] <= 0) {
    return 0;
  }
  return rgba(byte(sum[0] / sum[3]), byte(sum[1] / sum[3]), byte(sum[2] / sum[3]),
              byte(sum[3] / count));
}

// Shrinks an image to width x height (no larger than it) by averaging the
// source pixels under each new one.
Image shrink(const Image& source, int width, int height) {
  Image image = source;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  const auto span = [](int i, int from, int to) {
    const int begin = i * from / to;
    return std::pair{begin, std::max(begin + 1, (i + 1) * from / to)};
  };
  for (int y = 0; y < height; ++y) {
    const auto [y0, y1] = span(y, source.height, height);
    for (int x = 0; x < width; ++x) {
      const auto [x0, x1] = span(x, source.width, width);
      image.pixels[static_cast<std::size_t>(y) * width + x] = average(source, x0, x1, y0, y1);
    }
  }
  const float scale = static_cast<float>(width) / static_cast<float>(source.width);
  image.left *= scale;
  image.top *= scale;
  image.advance *= scale;
  return image;
}

bool fits(const Image& image, int box_width, int box_height) {
  return image.width <= box_width && image.height <= box_height;
}

// Shrinks an image to fit the box, keeping its proportions.
Image shrink_to_fit(Image image, int box_width, int box_height) {
  if (fits(image, box_width, box_height)) {
    return image;
  }
  const double scale = std::min(static_cast<double>(box_width) / image.width,
                                static_cast<double>(box_height) / image.height);
  const int width = std::clamp(static_cast<int>(image.width * scale), 1, box_width);
  const int height = std::clamp(static_cast<int>(image.height * scale), 1, box_height);
  return shrink(image, width, height);
}

// An outline glyph at the font size, rendered smaller when it would not fit
// its cells (a fallback font's glyph can be larger than the grid's).
std::optional<Image> render_outline(FT_Face face, FT_UInt index, float pixel_size, int box_width,
                                    int box_height) {
  const FT_Int32 flags = FT_LOAD_TARGET_LIGHT | FT_LOAD_COLOR;
  float size = pixel_size;
  set_pixel_size(face, size);
  std::optional<Image> image = render(face, index, flags);
  for (int attempt = 0; attempt < 3 && image && !fits(*image, box_width, box_height); ++attempt) {
    const float scale =
        std::min(static_cast<float>(box_width) / static_cast<float>(image->width),
                 static_cast<float>(box_height) / static_cast<float>(image->height));
    size *= scale * 0.98F;
    set_pixel_size(face, size);
    image = render(face, index, flags);
  }
  set_pixel_size(face, pixel_size);
  if (!image) {
    return std::nullopt;
  }
  return shrink_to_fit(std::move(*image), box_width, box_height);
}

// A glyph of a font made of fixed-size bitmaps (colour emoji), from the
// smallest strike at least the cell's height, shrunk into the cells.
std::optional<Image> render_strike(FT_Face face, FT_UInt index, int box_width, int box_height) {
  int best = 0;
  for (int i = 1; i < face->num_fixed_sizes; ++i) {
    const int height = face->available_sizes[i].height;
    const int best_height = face->available_sizes[best].height;
    if ((height >= box_height && (height < best_height || best_height < box_height)) ||
        (best_height < box_height && height > best_height)) {
      best = i;
    }
  }
  if (FT_Select_Size(face, best) != 0) {
    return std::nullopt;
  }
  std::optional<Image> image = render(face, index, FT_LOAD_COLOR);
  if (!image) {
    return std::nullopt;
  }
  image->centre_x = image->centre_y = true;
  return shrink_to_fit(std::move(*image), box_width, box_height);
}

// A rectangle outline filling most of the cells, for characters no font has.
Image replacement_box(int box_width, int box_height) {
  Image image;
  image.width = std::clamp(box_width - 2, 1, box_width);
  image.height = std::clamp(box_height - 4, 1, box_height);
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const bool edge = x == 0 || y == 0 || x == image.width - 1 || y == image.height - 1;
      image.pixels[static_cast<std::size_t>(y) * image.width + x] =
          edge ? rgba(255, 255, 255, 255) : 0;
    }
  }
  image.centre_x = image.centre_y = true;
  return image;
}

// Where an image goes from the top left of its cells: its advance centred
// in the cells on the grid's baseline, then pushed inside the cells.
ImVec2 placement(const Image& image, int box_width, int box_height, int baseline) {
  const float free_x = static_cast<float>(box_width - image.width);
  const float free_y = static_cast<float>(box_height - image.height);
  const float x = image.centre_x ? free_x / 2
                                 : (static_cast<float>(box_width) - image.advance) / 2 + image.left;
  const float y = image.centre_y ? free_y / 2 : static_cast<float>(baseline) - image.top;
  return ImVec2(std::round(std::clamp(x, 0.0F, free_x)), std::round(std::clamp(y, 0.0F, free_y)));
}

// The character whose glyph shows `c`; nullopt when it shows as blank.
std::optional<char32_t> shown_as(char32_t c) {
  if (c == U'\t' || c == U'\n' || c == U'\r') {
    return std::nullopt;
  }
  if (c < 0x20) {
    return U'\u2400' + c;  // control pictures
  }
  if (c == 0x7F) {
    return U'\u2421';
  }
  return c;
}

}  // namespace

int char_columns(char32_t c) {
  if (c < 0x1100) {  // nothing wide comes before the Hangul jamo
    return 1;
  }
  const auto width = static_cast<UEastAsianWidth>(
      u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH));
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

// ---- The cache

struct GlyphCache::State {
  GlyphCacheOptions options;
  Library library = open_library();
  std::vector<Face> faces;  // opened on demand; the library outlives them
  int primary = -1;         // the monospace face
  bool sorted = false;      // the fallback sets below were asked for
  FontSet monospace_fallbacks;
  FontSet emoji_fallbacks;
  Metrics metrics;

  Atlas atlas;
  // Deques keep the quads' addresses when they grow.
  std::deque<GlyphQuad> quads;
  std::deque<Placed> places;  // where each quad's image is
  std::array<std::int32_t, 128> ascii{};
  CodePointMap others;
  std::array<std::int32_t, 2> boxes{};  // one and two columns wide
  ImTextureID texture = nullptr;
  std::uint64_t generation = 0;
  std::size_t rasterised = 0;

  int open_face(const FontFile& file);
  int face_for(char32_t c);
  int fallback_in(const FcFontSet* set, char32_t c);
  std::int32_t entry(char32_t c);
  std::int32_t load(char32_t c);
  std::optional<Image> rasterise(int face, char32_t c, int columns);
  std::int32_t box(int columns);
  std::int32_t store(const Image& image, int columns, int face);
  void rebuild();
  void set_uvs(GlyphQuad& quad, const Placed& place) const;
  void refresh_uvs();
};

int GlyphCache::State::open_face(const FontFile& file) {
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (faces[i].file == file) {
      return faces[i].face ? static_cast<int>(i) : -1;
    }
  }
  faces.push_back(Face{file, font_lookup::open_face(library, file)});
  return faces.back().face ? static_cast<int>(faces.size() - 1) : -1;
}

int GlyphCache::State::fallback_in(const FcFontSet* set, char32_t c) {
  for (int i = 0; set != nullptr && i < set->nfont; ++i) {
    if (!font_lookup::has_char(*set->fonts[i], c)) {
      continue;
    }
    const std::optional<FontFile> file = font_lookup::file_of(*set->fonts[i]);
    const int face = file ? open_face(*file) : -1;
    if (face >= 0 && FT_Get_Char_Index(faces[face].face.get(), c) != 0) {
      return face;
    }
  }
  return -1;
}

// The face to draw `c` with: the monospace one when it has the character,
// else the first fontconfig fallback that has it. Characters shown as emoji
// by default look first in the emoji family, whose glyphs are in colour.
int GlyphCache::State::face_for(char32_t c) {
  const bool emoji = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION) != 0;
  if (!emoji && primary >= 0 && FT_Get_Char_Index(faces[primary].face.get(), c) != 0) {
    return primary;
  }
  if (!sorted) {
    sorted = true;
    monospace_fallbacks = sort_fonts("monospace");
    emoji_fallbacks = sort_fonts("emoji");
  }
  if (emoji) {
    if (const int face = fallback_in(emoji_fallbacks.get(), c); face >= 0) {
      return face;
    }
    if (primary >= 0 && FT_Get_Char_Index(faces[primary].face.get(), c) != 0) {
      return primary;
    }
  }
  return fallback_in(monospace_fallbacks.get(), c);
}

std::optional<Image> GlyphCache::State::rasterise(int face, char32_t c, int columns) {
  FT_Face ft_face = faces[face].face.get();
  const FT_UInt index = FT_Get_Char_Index(ft_face, c);
  const int box_width = columns * metrics.cell_width;
  if (FT_IS_SCALABLE(ft_face)) {
    return render_outline(ft_face, index, options.pixel_size, box_width, metrics.cell_height);
  }
  return render_strike(ft_face, index, box_width, metrics.cell_height);
}

std::int32_t GlyphCache::State::load(char32_t c) {
  const std::optional<char32_t> shown = shown_as(c);
  if (!shown ||
      u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0) {
    return blank_glyph;
  }
  const int columns = char_columns(c);
  if (c >= 0x80 && c < 0xA0) {
    return box(columns);  // C1 controls: fonts that map them draw nothing
  }
  const int face = face_for(*shown);
  std::optional<Image> image = face >= 0 ? rasterise(face, *shown, columns) : std::nullopt;
  if (!image) {
    return box(columns);
  }
  ++rasterised;
  if (image->width == 0 || image->height == 0) {
    return blank_glyph;
  }
  // A mark drawn alone would hang over the previous cell.
  const auto category = u_charType(static_cast<UChar32>(c));
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK) {
    image->centre_x = true;
  }
  return store(*image, columns, face);
}

std::int32_t GlyphCache::State::box(int columns) {
  if (boxes[columns - 1] == unknown) {
    const std::int32_t index =
        store(replacement_box(columns * metrics.cell_width, metrics.cell_height), columns, -1);
    boxes[columns - 1] = index;
  }
  return boxes[columns - 1];
}

std::int32_t GlyphCache::State::store(const Image& image, int columns, int face) {
  std::optional<Spot> spot = atlas.allocate(image.width, image.height);
  if (!spot) {
    // The atlas is as large as it may be: start it again with what is
    // asked for from now on.
    rebuild();
    spot = atlas.allocate(image.width, image.height);
  }
  if (spot->grew) {
    refresh_uvs();
  }
  atlas.put(*spot, image);
  const Placed place{spot->x, spot->y, image.width, image.height, face};
  GlyphQuad quad;
  set_uvs(quad, place);
  quad.offset =
      placement(image, columns * metrics.cell_width, metrics.cell_height, metrics.baseline);
  quad.size = ImVec2(static_cast<float>(image.width), static_cast<float>(image.height));
  quad.colour = image.colour;
  quads.push_back(quad);
  places.push_back(place);
  return static_cast<std::int32_t>(quads.size() - 1);
}

void GlyphCache::State::set_uvs(GlyphQuad& quad, const Placed& place) const {
  const float width = static_cast<float>(atlas.width());
  const float height = static_cast<float>(atlas.height());
  quad.uv0 = ImVec2(static_cast<float>(place.x) / width, static_cast<float>(place.y) / height);
  quad.uv1 = ImVec2(static_cast<float>(place.x + place.width) / width,
                    static_cast<float>(place.y + place.height) / height);
}

// The atlas grew: pixels stayed where they were, but the texture
// coordinates are fractions of the new size.
void GlyphCache::State::refresh_uvs() {
  for (std::size_t i = 0; i < quads.size(); ++i) {
    set_uvs(quads[i], places[i]);
  }
  ++generation;
}

// Forgets every glyph and starts an empty atlas sized for the current cell.
void GlyphCache::State::rebuild() {
  quads.clear();
  places.clear();
  ascii.fill(unknown);
  others.clear();
  boxes.fill(unknown);
  const int min_width = 2 * metrics.cell_width + padding;
  const int min_height = metrics.cell_height + padding;
  atlas.reset(std::max(options.atlas_width, min_width), std::max(options.atlas_height, min_height),
              options.max_atlas_height);
  ++generation;
}

std::int32_t GlyphCache::State::entry(char32_t c) {
  std::int32_t found = c < ascii.size() ? ascii[c] : others.find(c);
  if (found == unknown) {
    found = load(c);
    if (c < ascii.size()) {
      ascii[c] = found;
    } else {
      others.insert(c, found);
    }
  }
  return found;
}

GlyphCache::GlyphCache(const GlyphCacheOptions& options) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.options = options;
  std::optional<FontFile> file;
  if (!options.monospace_file.empty()) {
    file = FontFile{options.monospace_file, options.monospace_index};
  } else {
    file = match_monospace();
  }
  if (file) {
    s.primary = s.open_face(*file);
  }
  s.metrics = s.primary >= 0 ? measure(s.faces[s.primary].face.get(), options.pixel_size)
                             : nominal_metrics(options.pixel_size);
  s.rebuild();
}

GlyphCache::~GlyphCache() = default;

ImVec2 GlyphCache::cell() const {
  return ImVec2(static_cast<float>(state_->metrics.cell_width),
                static_cast<float>(state_->metrics.cell_height));
}

float GlyphCache::baseline() const { return static_cast<float>(state_->metrics.baseline); }

const GlyphQuad* GlyphCache::glyph(char32_t c) {
  const std::int32_t found = state_->entry(c);
  return found >= 0 ? &state_->quads[static_cast<std::size_t>(found)] : nullptr;
}

ImTextureID GlyphCache::texture() const { return state_->texture; }

float GlyphCache::pixel_size() const { return state_->options.pixel_size; }

void GlyphCache::set_pixel_size(float pixel_size) {
  State& s = *state_;
  if (pixel_size == s.options.pixel_size) {
    return;
  }
  s.options.pixel_size = pixel_size;
  s.metrics = s.primary >= 0 ? measure(s.faces[s.primary].face.get(), pixel_size)
                             : nominal_metrics(pixel_size);
  s.rebuild();
}

bool GlyphCache::has_font() const { return state_->primary >= 0; }

std::uint64_t GlyphCache::generation() const { return state_->generation; }

int GlyphCache::atlas_width() const { return state_->atlas.width(); }

int GlyphCache::atlas_height() const { return state_->atlas.height(); }

const std::vector<std::uint32_t>& GlyphCache::pixels() const { return state_->atlas.pixels(); }

std::optional<AtlasChange> GlyphCache::pending_change() const { return state_->atlas.change(); }

void GlyphCache::clear_change() { state_->atlas.clear_change(); }

void GlyphCache::make_room() {
  if (state_->atlas.grow_if_crowded()) {
    state_->refresh_uvs();
  }
}

void GlyphCache::set_texture(ImTextureID texture) { state_->texture = texture; }

std::size_t GlyphCache::rasterised() const { return state_->rasterised; }

std::string GlyphCache::font_file(char32_t c) {
  const std::int32_t found = state_->entry(c);
  if (found < 0) {
    return {};
  }
  const int face = state_->places[static_cast<std::size_t>(found)].face;
  return face >= 0 ? state_->faces[static_cast<std::size_t>(face)].file.path : std::string();
}

}  // namespace toolkit
