// Colours as 8-bit sRGB bytes and in gamma HSV (hue and saturation of the
// linear-light triple, value sRGB-encoded), with exact conversions between them.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace toolkit {

// An 8-bit sRGB colour with an 8-bit alpha.
struct Colour {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  friend bool operator==(const Colour&, const Colour&) = default;
};

// Gamma HSV: every field in 0..1. Hue 0 for a grey.
struct Hsva {
  float h = 0;
  float s = 0;
  float v = 0;
  float a = 1;
};

// An opaque grey.
constexpr Colour grey(std::uint8_t level) { return Colour{level, level, level, 255}; }

// The sRGB transfer curve. `decode` takes an encoded value (byte / 255) to
// linear light; `encode` is its inverse. Neither clamps.
float srgb_decode(float encoded);
float srgb_encode(float linear);
// A linear channel to its byte: 0 at or below 0, 255 above 1.
std::uint8_t linear_to_byte(float linear);

// Alpha is carried over unchanged (as a / 255 and back, rounded).
Hsva to_hsva(Colour colour);
// Saturation is clamped to 0..1 and hue wrapped into 0..1; a value above 1
// gives full channels.
Colour to_colour(Hsva hsva);

// ImGui keeps colours packed (ImU32) or as floats of the same encoded bytes.
ImU32 to_imu32(Colour colour);
Colour from_imu32(ImU32 packed);
ImVec4 to_vec4(Colour colour);
// Each channel is clamped to 0..1 and rounded to the nearest byte.
Colour from_vec4(const ImVec4& colour);

}  // namespace toolkit
