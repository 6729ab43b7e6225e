// Word swap: exchanges the word at the caret, or the selection, with the neighbouring word
// while the separator between them stays where it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textbuf/edit.h"
#include "textbuf/text.h"

namespace oxel_core::wordops {

struct Swapped {
  std::string text;
  std::size_t anchor;
  std::size_t caret;
};

// Swaps the current piece with the following word (`right`) or the preceding one.
// - The piece is the selection [min, max) of caret and anchor, or the word touching the caret.
// - Without a selection the caret keeps its place inside its word; with one the moved text
//   stays selected, anchor at its start and caret at its end.
// - Nothing when there is no piece or no word on that side. Positions past the end count as
//   the end.
std::optional<Swapped> swap(std::string_view text, std::size_t caret, std::size_t anchor,
                            bool right);

// swap over a rope as edits, in bytes of the text before them, with the anchor and caret after
// them. It reads a window around the piece, widened until the runs it reads end inside it.
struct SwapEdits {
  std::vector<textbuf::ByteEdit> edits;
  std::size_t anchor = 0;
  std::size_t caret = 0;
};
std::optional<SwapEdits> swap(const textbuf::Text& text, std::size_t caret, std::size_t anchor,
                              bool right);

}  // namespace oxel_core::wordops
