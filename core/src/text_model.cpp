#include "oxel_core/widget/text_model.h"

#include <utility>

namespace oxel_core::widget::text_model {

namespace {

// A replacement this large is counted afresh rather than word by word.
bool recount_whole(std::size_t size, std::size_t removed, std::size_t inserted) {
  return removed + inserted > size / 2 + 4096;
}

}  // namespace

void TextModel::set_syntax(std::optional<syntax::Syntax> rules) {
  syntax_ = std::move(rules);
  spans_ = {};
  spans_current_ = false;
}

void TextModel::rebuild(const textbuf::Text& text, bool words_stay) {
  text_ = text;
  spans_current_ = false;
  words_current_ = words_current_ && words_stay;
}

void TextModel::follow(const textbuf::Text& after, const textbuf::Extent& edit) {
  const textbuf::Text before = std::exchange(text_, after);
  if (syntax_ && spans_current_) {
    spans::update(*syntax_, text_, edit, spans_);
  }
  if (words_current_) {
    replace_words(before, edit.byte, edit.removed, edit.inserted);
  }
}

void TextModel::scan_spans() {
  if (syntax_ && !spans_current_) {
    spans_ = spans::scan(*syntax_, text_);
    spans_current_ = true;
  }
}

void TextModel::count_words() {
  words_.build(text_);
  words_current_ = true;
}

void TextModel::take_words(word_index::WordIndex counts, const textbuf::Text& counted,
                           std::size_t head, std::size_t tail) {
  words_ = std::move(counts);
  words_current_ = true;
  if (!counted.same_root(text_)) {
    replace_words(counted, head, counted.size() - head - tail, text_.size() - head - tail);
  }
}

void TextModel::replace_words(const textbuf::Text& before, std::size_t byte, std::size_t removed,
                              std::size_t inserted) {
  if (recount_whole(text_.size(), removed, inserted)) {
    words_.build(text_);
  } else {
    words_.replace(text_, byte, before.to_string({byte, byte + removed}), inserted);
  }
}

}  // namespace oxel_core::widget::text_model
