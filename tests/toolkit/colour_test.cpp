// Gamma HSV: hue and saturation of the linear-light triple, value sRGB-encoded.
#include "toolkit/colour.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace toolkit {
namespace {

// Colours are compared as text so that a failed check prints both readably; alpha follows in
// decimal, as in "#282727/255".
std::string hex(Colour colour) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X/%u", colour.r, colour.g, colour.b, colour.a);
  return text;
}

// The panel backgrounds the accent colours are built on: a grey turned
// towards orange by a little saturation and shifted in value.
TEST(Colour, TintedGreysMatchHandComputedBytes) {
  struct Case {
    const char* name;
    std::uint8_t grey;
    float saturation;
    float value_shift;
    Colour expected;
  };
  const Case cases[] = {
      {"dark panel", 27, 0.03F, 0.05F, {0x28, 0x27, 0x27, 255}},
      {"light panel", 248, 0.03F, -0.02F, {0xF3, 0xF1, 0xF0, 255}},
      {"dark panel, vivid", 27, 0.08F, 0.05F, {0x28, 0x27, 0x26, 255}},
      {"light panel, vivid", 248, 0.08F, -0.02F, {0xF3, 0xEE, 0xEA, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Equal channels have no range between them, so hue and saturation must be exactly 0, not
    // merely close.
    Hsva hsva = to_hsva(grey(c.grey));
    EXPECT_EQ(hsva.h, 0.0F);
    EXPECT_EQ(hsva.s, 0.0F);
    EXPECT_NEAR(hsva.v, c.grey / 255.0F, 1e-6);
    hsva.h = 0.08F;
    hsva.s = c.saturation;
    // The shift applies to the encoded value: 27 / 255 + 0.05 is about 39.75 / 255, which rounds
    // to 0x28, the largest channel expected for the dark panels.
    hsva.v += c.value_shift;
    EXPECT_EQ(hex(to_colour(hsva)), hex(c.expected));
  }
}

TEST(Colour, HueAndSaturationComeFromTheHexcone) {
  struct Case {
    Colour colour;
    float h, s, v;
  };
  // The pure colours step round the hue circle in sixths of a turn. Black and the greys have no
  // hue, so 0 is expected; black also needs saturation 0, where 1 - min/max would divide by zero.
  const Case cases[] = {
      {{255, 0, 0, 255}, 0.0F, 1.0F, 1.0F},
      {{255, 255, 0, 255}, 1.0F / 6, 1.0F, 1.0F},
      {{0, 255, 0, 255}, 2.0F / 6, 1.0F, 1.0F},
      {{0, 255, 255, 255}, 3.0F / 6, 1.0F, 1.0F},
      {{0, 0, 255, 255}, 4.0F / 6, 1.0F, 1.0F},
      {{255, 0, 255, 255}, 5.0F / 6, 1.0F, 1.0F},
      {{0, 0, 0, 255}, 0.0F, 0.0F, 0.0F},
      {{255, 255, 255, 255}, 0.0F, 0.0F, 1.0F},
      // Saturation is measured in linear light: byte 188 is about half of 255
      // there (0.5029), so 1 - min/max is about 0.497, not 1 - 188/255.
      {{255, 188, 188, 255}, 0.0F, 1.0F - 0.50289F, 1.0F},
      // A hue between red and yellow: (g - b) / (6 range) with g linear 0.2158.
      {{255, 128, 0, 255}, 0.21586F / 6, 1.0F, 1.0F},
      // Value is the encoded maximum: 128 / 255.
      {{128, 0, 0, 255}, 0.0F, 1.0F, 128.0F / 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hex(c.colour));
    const Hsva hsva = to_hsva(c.colour);
    // Hue and saturation get a wider tolerance than value because some expected figures rest on
    // linear values rounded to about five digits.
    EXPECT_NEAR(hsva.h, c.h, 1e-4);
    EXPECT_NEAR(hsva.s, c.s, 1e-4);
    EXPECT_NEAR(hsva.v, c.v, 1e-5);
    EXPECT_EQ(hsva.a, 1.0F);
  }
}

TEST(Colour, EveryGreyAndRandomColoursRoundTripExactly) {
  // All 256 greys are tried, so both segments of the transfer curve are covered; ASSERT stops at
  // the first mismatch instead of reporting thousands.
  for (int level = 0; level < 256; ++level) {
    const Colour colour = grey(static_cast<std::uint8_t>(level));
    ASSERT_EQ(hex(to_colour(to_hsva(colour))), hex(colour));
  }
  // The fixed seed makes a failing colour come up again on the next run. The distribution draws
  // int because the standard does not allow it a byte-sized type.
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 20000; ++i) {
    const Colour colour{
        static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random)),
        static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random))};
    ASSERT_EQ(hex(to_colour(to_hsva(colour))), hex(colour));
  }
}

TEST(Colour, OutOfRangeHsvIsWrappedOrClamped) {
  // Hues 1.08 and -0.92 both lie one whole turn from 0.08, so they must give this colour;
  // comparing bytes absorbs the tiny float error of the wrapping.
  const Hsva base{0.08F, 0.6F, 0.7F, 1.0F};
  const Colour expected = to_colour(base);
  struct Case {
    const char* name;
    Hsva hsva;
    Colour expected;
  };
  // The negative saturation row expects the result for hue 0, as hue has no effect on a grey. The
  // alpha 0 row keeps its white channels, so colour is not multiplied by alpha.
  const Case cases[] = {
      {"hue above 1 wraps", {1.08F, 0.6F, 0.7F, 1.0F}, expected},
      {"negative hue wraps", {-0.92F, 0.6F, 0.7F, 1.0F}, expected},
      {"saturation above 1 is 1", {0.5F, 1.7F, 0.7F, 1.0F}, to_colour({0.5F, 1.0F, 0.7F, 1.0F})},
      {"negative saturation is grey",
       {0.5F, -0.3F, 0.7F, 1.0F},
       to_colour({0.0F, 0.0F, 0.7F, 1.0F})},
      {"value above 1 saturates", {0.0F, 0.0F, 1.5F, 1.0F}, {255, 255, 255, 255}},
      {"negative value is black", {0.0F, 0.0F, -0.2F, 1.0F}, {0, 0, 0, 255}},
      {"alpha 0 stays 0", {0.0F, 0.0F, 1.0F, 0.0F}, {255, 255, 255, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(to_colour(c.hsva)), hex(c.expected));
  }
}

// The byte encoding uses the constants 3294.6 (below the linear threshold
// 0.0031308) and 269.025 / 14.025 above it, each rounding to nearest.
TEST(Colour, LinearToByteUsesBothSegmentsOfTheCurve) {
  struct Case {
    float linear;
    std::uint8_t byte;
  };
  // The rows sit close to rounding and segment borders: 0.0001 * 3294.6 is 0.33 and gives 0,
  // 0.00016 * 3294.6 is 0.53 and gives 1. Just above the threshold, 0.0032 gives about 10.54 on
  // the power segment, hence 11. Inputs outside 0 to 1 clamp.
  const Case cases[] = {
      {-0.5F, 0},    {0.0F, 0},       {0.0001F, 0}, {0.00016F, 1}, {0.003F, 10}, {0.0031308F, 10},
      {0.0032F, 11}, {0.21586F, 128}, {0.5F, 188},  {0.99F, 254},  {1.0F, 255},  {1.2F, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linear);
    EXPECT_EQ(linear_to_byte(c.linear), c.byte);
  }
  // 10 / 255 is about 0.0392, below the encoded threshold 0.0031308 * 12.92 = 0.0404, so decoding
  // is a plain division; 0.6 on the next line takes the power segment.
  EXPECT_FLOAT_EQ(srgb_decode(10.0F / 255), 10.0F / 255 / 12.92F);
  EXPECT_NEAR(srgb_encode(srgb_decode(0.6F)), 0.6F, 1e-6);
}

TEST(Colour, ConvertsToAndFromImGuiColours) {
  // Four different bytes, so that any swapped channels show up.
  const Colour colour{0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(to_imu32(colour), IM_COL32(0x12, 0x34, 0x56, 0x78));
  EXPECT_EQ(hex(from_imu32(to_imu32(colour))), hex(colour));
  EXPECT_EQ(hex(from_vec4(to_vec4(colour))), hex(colour));
  // Components outside 0 to 1 clamp, and 0.5 * 255 = 127.5 rounds up to 128.
  EXPECT_EQ(hex(from_vec4(ImVec4(-1.0F, 2.0F, 0.5F, 1.0F))), hex({0, 255, 128, 255}));
}

}  // namespace
}  // namespace toolkit
