/*
 * Reads a binary PPM into an Image and answers questions about its colours. Both questions walk
 * the pixels through for_each_pixel(), which first cuts the area down to the image.
 */
#include "test_support/image.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <tuple>

namespace test_support {

// Pixels are read straight into the vector.
static_assert(sizeof(Rgb) == 3);

namespace {

// Calls `visit` with every pixel of `area` that lies inside the image.
template <typename Visit>
void for_each_pixel(const Image& image, PixelRect area, Visit visit) {
  // An area from x = -5 with width 10 covers columns 0 to 4. One that misses the image leaves an
  // empty range, so `visit` is not called and both counts are 0.
  const int left = std::max(area.x, 0);
  const int top = std::max(area.y, 0);
  const int right = std::min(area.x + area.width, image.width);
  const int bottom = std::min(area.y + area.height, image.height);
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      visit(image.pixel(x, y));
    }
  }
}

}  // namespace

std::optional<Image> read_ppm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  Image image;
  int maxval = 0;
  in >> magic >> image.width >> image.height >> maxval;
  // A header comment also ends up here, since it cannot be read as a number.
  if (!in || magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0) {
    return std::nullopt;
  }
  // Reading maxval stops at its last digit; without this step every colour byte would be shifted
  // by one.
  in.get();  // the single white space that ends the header
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  in.read(reinterpret_cast<char*>(image.pixels.data()),
          static_cast<std::streamsize>(image.pixels.size() * sizeof(Rgb)));
  // Reading fewer bytes than the header promises sets the fail state; bytes after the pixels are
  // not looked at.
  if (!in) {
    return std::nullopt;
  }
  return image;
}

std::size_t distinct_colours(const Image& image, PixelRect area) {
  std::set<std::tuple<int, int, int>> colours;
  for_each_pixel(image, area, [&](Rgb p) { colours.emplace(p.r, p.g, p.b); });
  return colours.size();
}

std::size_t count_pixels(const Image& image, PixelRect area, Rgb colour) {
  std::size_t count = 0;
  for_each_pixel(image, area, [&](Rgb p) { count += p == colour ? 1 : 0; });
  return count;
}

}  // namespace test_support
