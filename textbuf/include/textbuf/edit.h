// One vocabulary for a change of a text: a replacement in bytes or in characters, its extent
// without the text, and the conversions between them over a rope or a plain string.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "textbuf/text.h"

namespace textbuf {

// A half-open range of character indices.
struct CharRange {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - start; }
  bool operator==(const CharRange&) const = default;
};

// `removed` bytes at `byte` replaced by `inserted`.
struct ByteEdit {
  std::size_t byte = 0;
  std::size_t removed = 0;
  std::string inserted;
  bool operator==(const ByteEdit&) const = default;
};

// `removed` characters at character `start` replaced by `inserted`.
struct CharEdit {
  std::size_t start = 0;
  std::size_t removed = 0;
  std::string inserted;
  bool operator==(const CharEdit&) const = default;
};

// Where a change happened and how large it was, in bytes, without its text: what the caches
// that follow a text (line starts, spans, word counts) need.
struct Extent {
  std::size_t byte = 0;
  std::size_t removed = 0;
  std::size_t inserted = 0;
  bool operator==(const Extent&) const = default;
};

// The same edit counted the other way, over the text before it. Positions past the end are
// clamped to it.
ByteEdit to_bytes(const Text& before, const CharEdit& edit);
ByteEdit to_bytes(std::string_view before, const CharEdit& edit);
CharEdit to_chars(const Text& before, const ByteEdit& edit);
CharEdit to_chars(std::string_view before, const ByteEdit& edit);
inline Extent extent_of(const ByteEdit& edit) {
  return {edit.byte, edit.removed, edit.inserted.size()};
}

// Applies one edit, or several that are sorted by position, do not overlap and are all placed
// in the text before any of them (as a list of carets produces them).
void apply(Text& text, const ByteEdit& edit);
void apply(Text& text, std::span<const ByteEdit> edits);
void apply(std::string& text, const ByteEdit& edit);
void apply(std::string& text, std::span<const ByteEdit> edits);

}  // namespace textbuf
