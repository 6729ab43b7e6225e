/*
 * Converts 8-bit colours to and from hue, saturation and value, and to and from ImGui's packed and
 * float forms. The HSV path decodes the sRGB bytes to linear light, takes hue and saturation
 * there, and stores the value re-encoded as sRGB; the way back undoes these steps in reverse
 * order. Alpha is only rescaled, with no transfer curve. The ImGui conversions leave the encoding
 * of the channels alone as well. The functions share no state.
 */
#include "toolkit/colour.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace toolkit {

namespace {

float byte_to_unit(std::uint8_t byte) { return static_cast<float>(byte) / 255.0F; }

std::uint8_t unit_to_byte(float unit) {
  // Clamping comes first so that the rounded result fits a byte; 0.5 gives 127.5, which rounds to
  // 128.
  return static_cast<std::uint8_t>(std::lround(std::clamp(unit, 0.0F, 1.0F) * 255.0F));
}

// Hue of a linear triple whose largest channel is `max` and smallest `min`,
// in 0..1 (one sixth per sector of the hexcone).
float hexcone_hue(const std::array<float, 3>& rgb, float max, float min) {
  const float range = max - min;
  // A grey has no hue; returning 0 here also avoids dividing by zero below.
  if (range <= 0.0F) {
    return 0.0F;
  }
  const auto [r, g, b] = rgb;
  float hue = 0.0F;
  if (max == r) {
    hue = (g - b) / (6.0F * range);
  } else if (max == g) {
    hue = (b - r) / (6.0F * range) + 1.0F / 3.0F;
  } else {
    hue = (r - g) / (6.0F * range) + 2.0F / 3.0F;
  }
  // Only the red sector can go negative, when blue exceeds green: (1, 0, 0.5) gives -1/12, which
  // wraps to 11/12.
  return hue < 0.0F ? hue + 1.0F : hue;
}

float wrap_unit(float x) {
  const float wrapped = x - std::floor(x);
  // x - floor(x) can round up to exactly 1 for tiny negative x.
  return wrapped >= 1.0F ? 0.0F : wrapped;
}

// Hue wraps, so 1 means the same as 0, while saturation is clamped. For hue 0.25 with saturation
// and value 1, h is 1.5, so sector 1 with f = 0.5 yields (0.5, 1, 0).
std::array<float, 3> hexcone_rgb(float hue, float saturation, float value) {
  const float h = wrap_unit(hue) * 6.0F;
  const float s = std::clamp(saturation, 0.0F, 1.0F);
  const float sector = std::floor(h);
  const float f = h - sector;
  const float p = value * (1.0F - s);
  const float q = value * (1.0F - f * s);
  const float t = value * (1.0F - (1.0F - f) * s);
  switch (static_cast<int>(sector) % 6) {
    case 0:
      return {value, t, p};
    case 1:
      return {q, value, p};
    case 2:
      return {p, value, t};
    case 3:
      return {p, q, value};
    case 4:
      return {t, p, value};
    default:
      return {value, p, q};
  }
}

}  // namespace

float srgb_decode(float encoded) {
  // The straight segment also takes negative input, which keeps a negative base out of the power.
  if (encoded <= 0.04045F) {
    return encoded / 12.92F;
  }
  return std::pow((encoded + 0.055F) / 1.055F, 2.4F);
}

float srgb_encode(float linear) {
  if (linear <= 0.0031308F) {
    return 12.92F * linear;
  }
  return 1.055F * std::pow(linear, 1.0F / 2.4F) - 0.055F;
}

std::uint8_t linear_to_byte(float linear) {
  if (linear <= 0.0F) {
    return 0;
  }
  if (linear <= 0.0031308F) {
    // Encoding and scaling to 255 in one step: 3294.6 is 12.92 * 255. Adding 0.5 before the floor
    // rounds to nearest.
    return static_cast<std::uint8_t>(std::floor(3294.6F * linear + 0.5F));
  }
  if (linear <= 1.0F) {
    // The same folding for the curve, with 1.055 * 255 and 0.055 * 255; linear 0.5 gives about
    // 187.5 before rounding and ends as 188.
    return static_cast<std::uint8_t>(
        std::floor(269.025F * std::pow(linear, 1.0F / 2.4F) - 14.025F + 0.5F));
  }
  return 255;
}

Hsva to_hsva(Colour colour) {
  const std::array<float, 3> rgb{srgb_decode(byte_to_unit(colour.r)),
                                 srgb_decode(byte_to_unit(colour.g)),
                                 srgb_decode(byte_to_unit(colour.b))};
  const float max = std::max({rgb[0], rgb[1], rgb[2]});
  const float min = std::min({rgb[0], rgb[1], rgb[2]});
  // Black would divide zero by zero, so its saturation is set to 0.
  return Hsva{hexcone_hue(rgb, max, min), max == 0.0F ? 0.0F : 1.0F - min / max, srgb_encode(max),
              byte_to_unit(colour.a)};
}

Colour to_colour(Hsva hsva) {
  // The value must be decoded before the hexcone, because hue and saturation describe linear
  // channels.
  const auto [r, g, b] = hexcone_rgb(hsva.h, hsva.s, srgb_decode(hsva.v));
  return Colour{linear_to_byte(r), linear_to_byte(g), linear_to_byte(b), unit_to_byte(hsva.a)};
}

ImU32 to_imu32(Colour colour) { return IM_COL32(colour.r, colour.g, colour.b, colour.a); }

Colour from_imu32(ImU32 packed) {
  const auto channel = [packed](int shift) {
    return static_cast<std::uint8_t>((packed >> shift) & 0xFFU);
  };
  // These are the shifts IM_COL32 packs with, so a round trip holds whichever channel order ImGui
  // is built for.
  return Colour{channel(IM_COL32_R_SHIFT), channel(IM_COL32_G_SHIFT), channel(IM_COL32_B_SHIFT),
                channel(IM_COL32_A_SHIFT)};
}

ImVec4 to_vec4(Colour colour) {
  return ImVec4(byte_to_unit(colour.r), byte_to_unit(colour.g), byte_to_unit(colour.b),
                byte_to_unit(colour.a));
}

Colour from_vec4(const ImVec4& colour) {
  // Components outside 0..1 saturate to 0 or 255 instead of wrapping.
  return Colour{unit_to_byte(colour.x), unit_to_byte(colour.y), unit_to_byte(colour.z),
                unit_to_byte(colour.w)};
}

}  // namespace toolkit
