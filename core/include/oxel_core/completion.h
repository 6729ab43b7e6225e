// Word completion: the word list of a text, the word at the caret and the
// suggestions offered for it; also the character-to-byte conversion every splice uses.
#pragma once

#include <cstddef>
#include <string_view>

namespace oxel_core::completion {

// Byte offset of the n-th character; the text's byte length when n is at or past the end.
std::size_t char_to_byte(std::string_view text, std::size_t n);

}  // namespace oxel_core::completion
