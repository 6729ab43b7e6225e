// Ropes for tests of scanners that read a text run by run: tiny blocks and leaves, and edits
// that leave the bytes as they were but break the runs at random places.
#pragma once

#include <random>
#include <string_view>

#include "textbuf/text.h"

namespace test_support {

// The shapes that make runs break everywhere: a few bytes per block and per leaf.
inline constexpr textbuf::Shape tiny_shapes[] = {{7, 5}, {64, 16}};

// `bytes` as a rope of `shape`, with about one run boundary per `every` bytes added by
// replacing stretches with their own bytes (which then come from the rope's added block),
// some of them inside a character.
inline textbuf::Text broken_rope(std::string_view bytes, textbuf::Shape shape, std::mt19937& rng,
                                 std::size_t every = 16) {
  textbuf::Text text(bytes, shape);
  for (std::size_t n = bytes.size() / every; n > 0; --n) {
    const std::size_t begin = rng() % (bytes.size() + 1);
    const std::size_t end = begin + rng() % (bytes.size() - begin + 1) % 6;
    text.replace({begin, end}, bytes.substr(begin, end - begin));
  }
  return text;
}

}  // namespace test_support
