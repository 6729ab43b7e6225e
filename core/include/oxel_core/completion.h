// Word completion: the word list of a text, the word at the caret and the
// suggestions offered for it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "oxel_core/edits.h"
#include "textbuf/edit.h"

namespace oxel_core::completion {

struct WordCount {
  std::string word;
  std::size_t count;
};

// Ordered by count descending, then by the word's bytes ascending.
using WordList = std::vector<WordCount>;

// Every distinct word of at least 3 characters in `text` with its number of occurrences.
// - A word is a maximal run of word characters (letters, digits, "_"), compared byte for byte.
// - Linear in the text plus a sort of the distinct words.
WordList collect_words(std::string_view text);
// The same over a rope, read run by run: a word that crosses from one run into the next is
// gathered whole; only such words' bytes are copied.
WordList collect_words(const textbuf::Text& text);

// The whole word around `caret` (clamped to the text); start == end when the caret touches no word.
textbuf::CharRange current_word(std::string_view text, std::size_t caret);
// The same over a rope, reading only a window around the caret.
textbuf::CharRange current_word(const textbuf::Text& text, std::size_t caret);

// The entries of `words` that start with `prefix`, in list order.
// - The entry equal to `prefix` is left out when it occurs at most once: that occurrence is the
//   word being typed.
WordList matches(const WordList& words, std::string_view prefix);

// State of the completion popup. Drawing and keys live in the widget; the logic lives here.
struct Suggest {
  std::vector<std::string> items;
  std::size_t selected = 0;
  bool shown = false;
  // Set when the user closed the popup; refreshes keep it hidden until typed text clears it.
  bool dismissed = false;

  // Offers the words that extend the word at `caret`.
  // - Opening from hidden selects the first item; a shown popup keeps its selection, clamped.
  // - With no word or no candidate the popup hides and `items` keep their old values.
  void refresh(std::string_view text, std::size_t caret, WordList words);

  // Replaces the whole word at `caret` with the selected item and hides the popup.
  // - Returns the caret after the inserted word, or nothing when `selected` is not in `items`.
  std::optional<std::size_t> accept(std::string& text, std::size_t caret);

  // refresh and accept over a rope: only the word at the caret is read; accept gives the
  // replacement as an edit, in bytes of the text before it, with the caret after it.
  void refresh(const textbuf::Text& text, std::size_t caret, WordList words);
  std::optional<edits::EditList> accept(const textbuf::Text& text, std::size_t caret);

  // Hides the popup and marks it dismissed (Esc, Up on the first item, Down on the last).
  void dismiss();
};

}  // namespace oxel_core::completion
