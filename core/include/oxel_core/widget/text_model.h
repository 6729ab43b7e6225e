// What an editor keeps about its text, followed edit by edit instead of being made afresh: the
// text itself (a rope, whose line counts answer every line position), its syntax spans and its
// completion word counts.
#pragma once

#include <cstddef>
#include <optional>

#include "oxel_core/syntax.h"
#include "oxel_core/widget/spans.h"
#include "oxel_core/widget/word_index.h"
#include "textbuf/edit.h"
#include "textbuf/text.h"

namespace oxel_core::widget::text_model {

// - The spans and the word counts are either current (those of `text()`) or waiting to be made
//   afresh; `follow` keeps current ones current by reading a window of the text around the edit.
// - Holding the text costs nothing: it shares every node with the owner's copy.
class TextModel {
 public:
  const textbuf::Text& text() const { return text_; }
  const std::optional<syntax::Syntax>& syntax() const { return syntax_; }
  // New rules: the spans wait to be scanned afresh.
  void set_syntax(std::optional<syntax::Syntax> rules);

  // `text` is a new text: the spans wait to be made afresh, and so do the words unless they
  // were counted from it already (`words_stay`).
  void rebuild(const textbuf::Text& text, bool words_stay = false);
  // Takes `text` as the same text under another copy (an edit that changed nothing).
  void adopt(const textbuf::Text& text) { text_ = text; }
  // `edit` turned `text()` into `after`; what is current follows it.
  void follow(const textbuf::Text& after, const textbuf::Extent& edit);

  // The spans, or nullptr without syntax or while they wait.
  const spans::SpanList* spans() const { return syntax_ && spans_current_ ? &spans_ : nullptr; }
  // Scans the whole text when the spans wait (window by window).
  void scan_spans();

  // The word counts, or nullptr while they wait.
  const word_index::WordIndex* words() const { return words_current_ ? &words_ : nullptr; }
  bool words_current() const { return words_current_; }
  // Counts the words of the whole text now.
  void count_words();
  // The words wait to be counted afresh.
  void forget_words() { words_current_ = false; }
  // Takes over `counts`, those of `counted`; when the text moved on from it, bytes
  // [head, counted.size() - tail) of `counted` became bytes [head, text().size() - tail) of the
  // text, and only they are recounted.
  void take_words(word_index::WordIndex counts, const textbuf::Text& counted, std::size_t head,
                  std::size_t tail);

 private:
  // The bytes [byte, byte + removed) of `before` became bytes [byte, byte + inserted) of the
  // text in the word counts.
  void replace_words(const textbuf::Text& before, std::size_t byte, std::size_t removed,
                     std::size_t inserted);

  textbuf::Text text_;
  std::optional<syntax::Syntax> syntax_;
  spans::SpanList spans_;
  bool spans_current_ = false;
  word_index::WordIndex words_;
  bool words_current_ = false;
};

}  // namespace oxel_core::widget::text_model
