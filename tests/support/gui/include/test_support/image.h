// Screen captures for end-to-end tests: a plain RGB image read from a PPM file
// and the few questions tests ask about its pixels.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace test_support {

struct Rgb {
  unsigned char r = 0;
  unsigned char g = 0;
  unsigned char b = 0;
  bool operator==(const Rgb&) const = default;
};

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // row by row from the top left

  Rgb pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// Reads a binary PPM (P6, maxval 255); nullopt for anything else.
std::optional<Image> read_ppm(const std::filesystem::path& path);

// How many different colours the part of `area` inside the image holds.
std::size_t distinct_colours(const Image& image, PixelRect area);

// How many pixels of the part of `area` inside the image are `colour`.
std::size_t count_pixels(const Image& image, PixelRect area, Rgb colour);

}  // namespace test_support
