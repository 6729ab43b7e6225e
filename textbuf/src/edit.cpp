#include "textbuf/edit.h"

#include <algorithm>

#include "base/utf8.h"

namespace textbuf {

ByteEdit to_bytes(const Text& before, const CharEdit& edit) {
  const std::size_t begin = before.byte_of_char(edit.start);
  const std::size_t end = before.byte_of_char(edit.start + edit.removed);
  return {begin, end - begin, edit.inserted};
}

ByteEdit to_bytes(std::string_view before, const CharEdit& edit) {
  const std::size_t begin = base::utf8::byte_of_char(before, edit.start);
  const std::size_t end = base::utf8::advance(before, begin, edit.removed);
  return {begin, end - begin, edit.inserted};
}

CharEdit to_chars(const Text& before, const ByteEdit& edit) {
  const std::size_t byte = std::min(edit.byte, before.size());
  const std::size_t end = std::min(byte + edit.removed, before.size());
  const std::size_t start = before.char_of_byte(byte);
  return {start, before.char_of_byte(end) - start, edit.inserted};
}

CharEdit to_chars(std::string_view before, const ByteEdit& edit) {
  const std::size_t byte = std::min(edit.byte, before.size());
  const std::size_t end = std::min(byte + edit.removed, before.size());
  return {base::utf8::count_chars(before.substr(0, byte)),
          base::utf8::count_chars(before.substr(byte, end - byte)), edit.inserted};
}

void apply(Text& text, const ByteEdit& edit) {
  text.replace({edit.byte, edit.byte + edit.removed}, edit.inserted);
}

void apply(Text& text, std::span<const ByteEdit> edits) {
  // From the last to the first, so the positions of those still to come stay as given.
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    apply(text, *it);
  }
}

void apply(std::string& text, const ByteEdit& edit) {
  const std::size_t byte = std::min(edit.byte, text.size());
  text.replace(byte, std::min(edit.removed, text.size() - byte), edit.inserted);
}

void apply(std::string& text, std::span<const ByteEdit> edits) {
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    apply(text, *it);
  }
}

}  // namespace textbuf
