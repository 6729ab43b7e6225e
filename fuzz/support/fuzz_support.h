// What the fuzz targets share: a reader that turns the fuzzer's bytes into choices, text and
// numbers, and the check that stops the run on a broken invariant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace woxel_fuzz {

// Prints `what` and aborts when `ok` is false, so libFuzzer (or the corpus replay) reports the
// input as a crash. Unlike assert it stays on in release builds.
void check(bool ok, std::string_view what);

// Consumes the fuzzer's bytes from the front. Once they run out every read gives zero or
// empty, so any input describes a complete run.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return bytes_.empty(); }
  std::uint8_t byte();
  // A number in [0, bound], from as many bytes as the bound needs.
  std::size_t number(std::size_t bound);
  // The next `size` bytes, fewer at the end.
  std::string_view take(std::size_t size);
  // Up to `max_size` raw bytes: a length byte, then that many bytes.
  std::string_view bytes(std::size_t max_size);
  // Like `bytes`, made valid UTF-8 (invalid parts become U+FFFD).
  std::string text(std::size_t max_size);
  // Everything not consumed yet.
  std::string_view rest();

 private:
  std::string_view bytes_;
};

// The parts of `bytes` between the separator byte, at most `count` parts (the last one keeps
// any further separators). Missing parts are empty.
std::vector<std::string_view> split(std::string_view bytes, char separator, std::size_t count);

// Decoded characters of a valid UTF-8 text.
std::u32string characters(std::string_view text);

}  // namespace woxel_fuzz
