// Strict UTF-8 for the document store: how much of some bytes is valid, and a readable version
// of bytes that are not, for names and messages. The store does not depend on the text core.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fileward {

// The length of the longest beginning of `bytes` that is valid UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF); equal to bytes.size() exactly when all of it is valid.
std::size_t valid_utf8_prefix(std::string_view bytes);

// Whether all of `bytes` is valid UTF-8 in the sense of valid_utf8_prefix.
bool is_valid_utf8(std::string_view bytes);

// `bytes` as text: each longest invalid part that begins like a valid sequence (at least one byte)
// becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace fileward
