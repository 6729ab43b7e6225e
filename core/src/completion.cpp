#include "oxel_core/completion.h"

#include <cstdint>
#include <cstring>

#include "oxel_core/unicode.h"

namespace oxel_core::completion {

std::size_t char_to_byte(std::string_view text, std::size_t n) {
  std::size_t byte = 0;
  const std::size_t size = text.size();
  while (n > 0 && byte < size) {
    // Eight ASCII bytes are eight characters: skip them in one step.
    if (n >= 8 && byte + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + byte, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        byte += 8;
        n -= 8;
        continue;
      }
    }
    byte += unicode::sequence_length(static_cast<unsigned char>(text[byte]));
    --n;
  }
  return byte < size ? byte : size;
}

}  // namespace oxel_core::completion
