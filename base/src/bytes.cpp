#include "base/bytes.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace base::bytes {
namespace {

// Large equal stretches are skipped with memcmp a block at a time; the block that differs is
// then searched a word at a time.
constexpr std::size_t block_bytes = 4096;

std::uint64_t load_word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Number of equal bytes the two words start with (`leading`) or end with, in memory order.
// The words differ.
int equal_bytes(std::uint64_t a, std::uint64_t b, bool leading) {
  const std::uint64_t diff = a ^ b;
  const bool low_first = (std::endian::native == std::endian::little) == leading;
  return (low_first ? std::countr_zero(diff) : std::countl_zero(diff)) / 8;
}

}  // namespace

std::size_t common_prefix(std::string_view a, std::string_view b) {
  const std::size_t limit = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i + block_bytes <= limit && std::memcmp(a.data() + i, b.data() + i, block_bytes) == 0) {
    i += block_bytes;
  }
  for (; i + 8 <= limit; i += 8) {
    const std::uint64_t x = load_word(a.data() + i);
    const std::uint64_t y = load_word(b.data() + i);
    if (x != y) {
      return i + static_cast<std::size_t>(equal_bytes(x, y, true));
    }
  }
  while (i < limit && a[i] == b[i]) {
    ++i;
  }
  return i;
}

std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit) {
  limit = std::min({limit, a.size(), b.size()});
  const char* a_end = a.data() + a.size();
  const char* b_end = b.data() + b.size();
  std::size_t i = 0;
  while (i + block_bytes <= limit &&
         std::memcmp(a_end - i - block_bytes, b_end - i - block_bytes, block_bytes) == 0) {
    i += block_bytes;
  }
  for (; i + 8 <= limit; i += 8) {
    const std::uint64_t x = load_word(a_end - i - 8);
    const std::uint64_t y = load_word(b_end - i - 8);
    if (x != y) {
      return i + static_cast<std::size_t>(equal_bytes(x, y, false));
    }
  }
  while (i < limit &&
         a_end[-1 - static_cast<std::ptrdiff_t>(i)] == b_end[-1 - static_cast<std::ptrdiff_t>(i)]) {
    ++i;
  }
  return i;
}

std::size_t line_start(std::string_view text, std::size_t byte) {
  if (byte == 0) {
    return 0;
  }
  const void* found = memrchr(text.data(), '\n', byte);
  return found == nullptr ? 0 : static_cast<const char*>(found) - text.data() + 1;
}

std::size_t line_end(std::string_view text, std::size_t byte) {
  if (byte >= text.size()) {
    return text.size();
  }
  const void* found = std::memchr(text.data() + byte, '\n', text.size() - byte);
  return found == nullptr ? text.size() : static_cast<const char*>(found) - text.data();
}

}  // namespace base::bytes
