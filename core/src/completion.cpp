#include "oxel_core/completion.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "oxel_core/edits.h"
#include "oxel_core/unicode.h"

namespace oxel_core::completion {

using base::utf8::byte_of_char;

namespace {

// Marks the ASCII bytes that are word characters; every other byte is decided by decoding.
constexpr std::array<bool, 256> make_ascii_word_bytes() {
  std::array<bool, 256> table{};
  for (int b = 0; b < 0x80; ++b) {
    table[b] =
        (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
  }
  return table;
}

constexpr std::array<bool, 256> ascii_word_byte = make_ascii_word_bytes();

struct CharStep {
  bool word;
  std::size_t next;  // Byte after the character.
};

// Whether the character at `byte` is a word character, and where the next one starts.
inline CharStep step_char(std::string_view text, std::size_t byte) {
  const auto lead = static_cast<unsigned char>(text[byte]);
  if (lead < 0x80) {
    return {ascii_word_byte[lead], byte + 1};
  }
  std::size_t next = byte;
  const char32_t c = base::utf8::decode(text, next);
  return {unicode::is_word_char(c), next};
}

// Start of the character that ends just before `byte` (> 0).
std::size_t previous_char(std::string_view text, std::size_t byte) {
  return base::utf8::back(text, byte);
}

}  // namespace

textbuf::CharRange current_word(std::string_view text, std::size_t caret) {
  const std::size_t at = byte_of_char(text, caret);
  // Only a caret at or past the end needs the character count to be clamped.
  const std::size_t k = at < text.size() ? caret : base::utf8::count_chars(text);
  std::size_t before = 0;
  for (std::size_t byte = at; byte > 0;) {
    const std::size_t prev = previous_char(text, byte);
    if (!step_char(text, prev).word) {
      break;
    }
    ++before;
    byte = prev;
  }
  std::size_t after = 0;
  for (std::size_t byte = at; byte < text.size();) {
    const CharStep step = step_char(text, byte);
    if (!step.word) {
      break;
    }
    ++after;
    byte = step.next;
  }
  return {k - before, k + after};
}

namespace {

// Whether a word is offered for `prefix`: it starts with it, and the prefix alone only when it
// occurs elsewhere too.
bool offered(const WordCount& entry, std::string_view prefix) {
  const std::string_view word = entry.word;
  return word.starts_with(prefix) && (word.size() != prefix.size() || entry.count > 1);
}

}  // namespace

WordList matches(const WordList& words, std::string_view prefix) {
  WordList out;
  for (const WordCount& entry : words) {
    if (offered(entry, prefix)) {
      out.push_back(entry);
    }
  }
  return out;
}

void Suggest::refresh(std::string_view text, std::size_t caret, WordList words) {
  if (dismissed) {
    shown = false;
    return;
  }
  const textbuf::CharRange range = current_word(text, caret);
  if (range.start == range.end) {
    shown = false;
    return;
  }
  const std::size_t start = byte_of_char(text, range.start);
  const std::size_t end = byte_of_char(text, range.end);
  // What `matches` keeps, kept in place: the list is this call's own.
  const std::string_view prefix = text.substr(start, end - start);
  std::erase_if(words, [&](const WordCount& entry) { return !offered(entry, prefix); });
  if (words.empty()) {
    shown = false;
    return;
  }
  items.clear();
  items.reserve(words.size());
  for (WordCount& entry : words) {
    items.push_back(std::move(entry.word));
  }
  selected = shown ? std::min(selected, items.size() - 1) : 0;
  shown = true;
}

std::optional<std::size_t> Suggest::accept(std::string& text, std::size_t caret) {
  if (selected >= items.size()) {
    return std::nullopt;
  }
  const textbuf::CharRange range = current_word(text, caret);
  const std::size_t start = byte_of_char(text, range.start);
  const std::size_t end = byte_of_char(text, range.end);
  const std::string& word = items[selected];
  text.replace(start, end - start, word);
  shown = false;
  return range.start + base::utf8::count_chars(word);
}

textbuf::CharRange current_word(const textbuf::Text& text, std::size_t caret) {
  caret = std::min(caret, text.chars());
  const std::size_t at = text.byte_of_char(caret);
  // Words are short: the first window nearly always holds the whole word.
  for (std::size_t margin = 64;; margin *= 4) {
    const std::size_t begin = text.byte_of_char(text.char_of_byte(at - std::min(at, margin)));
    const std::size_t end = text.byte_of_char(text.char_of_byte(at + margin));
    const std::string window = text.to_string({begin, end});
    const std::size_t base = text.char_of_byte(begin);
    const textbuf::CharRange word = current_word(window, caret - base);
    // A word reaching a cut edge of the window may go on beyond it.
    const bool cut_before = word.start == 0 && begin > 0;
    const bool cut_after = word.end == base::utf8::count_chars(window) && end < text.size();
    if (!cut_before && !cut_after) {
      return {word.start + base, word.end + base};
    }
  }
}

void Suggest::refresh(const textbuf::Text& text, std::size_t caret, WordList words) {
  const textbuf::CharRange range = current_word(text, caret);
  const std::size_t start = text.byte_of_char(range.start);
  const std::string word = text.to_string({start, text.byte_of_char(range.end)});
  refresh(word, word.empty() ? 0 : base::utf8::count_chars(word), std::move(words));
}

std::optional<edits::EditList> Suggest::accept(const textbuf::Text& text, std::size_t caret) {
  if (selected >= items.size()) {
    return std::nullopt;
  }
  const textbuf::CharRange range = current_word(text, caret);
  const std::size_t start = text.byte_of_char(range.start);
  const std::size_t end = text.byte_of_char(range.end);
  const std::string& word = items[selected];
  shown = false;
  return edits::EditList{{{start, end - start, word}}, range.start + base::utf8::count_chars(word)};
}

void Suggest::dismiss() {
  shown = false;
  dismissed = true;
}

}  // namespace oxel_core::completion
