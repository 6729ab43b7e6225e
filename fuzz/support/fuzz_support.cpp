/*
 * Turns raw fuzzer bytes into the values a target needs and aborts when an invariant fails. The
 * Input readers all shrink one shared view, so the order of calls decides which bytes each gets.
 * Views they return point into the caller's buffer, while `text` returns its own string.
 */
#include "fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/utf8.h"

namespace woxel_fuzz {

void check(bool ok, std::string_view what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(what.size()),
                 what.data());
    std::abort();
  }
}

std::uint8_t Input::byte() {
  if (bytes_.empty()) {
    return 0;
  }
  const auto b = static_cast<std::uint8_t>(bytes_.front());
  bytes_.remove_prefix(1);
  return b;
}

std::size_t Input::number(std::size_t bound) {
  std::size_t value = 0;
  // One byte per byte of the bound: 300 takes two, and 0x01 0xF4 makes 500, then 500 % 301 = 199.
  // A bound of 0 takes none.
  for (std::size_t range = bound; range > 0; range >>= 8) {
    value = (value << 8) | byte();
  }
  // For SIZE_MAX, `bound + 1` would wrap to 0 and divide by zero.
  return bound == SIZE_MAX ? value : value % (bound + 1);
}

std::string_view Input::take(std::size_t size) {
  const std::string_view taken = bytes_.substr(0, size);
  bytes_.remove_prefix(taken.size());
  return taken;
}

std::string_view Input::bytes(std::size_t max_size) {
  return take(std::min<std::size_t>(byte(), max_size));
}

std::string Input::text(std::size_t max_size) { return base::utf8::lossy(bytes(max_size)); }

std::string_view Input::rest() {
  const std::string_view all = bytes_;
  bytes_ = {};
  return all;
}

std::vector<std::string_view> split(std::string_view bytes, char separator, std::size_t count) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const std::size_t at = bytes.find(separator);
    if (at == std::string_view::npos) {
      break;
    }
    parts.push_back(bytes.substr(0, at));
    bytes.remove_prefix(at + 1);
  }
  parts.push_back(bytes);
  parts.resize(count);
  return parts;
}

std::u32string characters(std::string_view text) {
  std::u32string out;
  // `decode` moves `byte` forward itself, so the loop has no step.
  for (std::size_t byte = 0; byte < text.size();) {
    out.push_back(base::utf8::decode(text, byte));
  }
  return out;
}

}  // namespace woxel_fuzz
