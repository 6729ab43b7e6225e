// The completion word counts of an unchanging text, made on a thread of their own that a view
// can let go of at any moment without waiting for it.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "oxel_core/widget/word_index.h"
#include "textbuf/text.h"

namespace oxel_core::widget {

// - The count starts when the object is made and runs on its own thread.
// - Destroying the object never waits: a count still running finishes on its thread and its
//   result is dropped; the thread holds the text and the counter until then.
class BackgroundCount {
 public:
  using Counter = std::function<word_index::WordIndex(const textbuf::Text&)>;

  // `count` does the counting; empty: `WordIndex::build`. The thread reads its own copy of the
  // rope, which shares the text's blocks and which no later edit of the text changes.
  BackgroundCount(textbuf::Text text, Counter count);
  ~BackgroundCount();
  BackgroundCount(const BackgroundCount&) = delete;
  BackgroundCount& operator=(const BackgroundCount&) = delete;

  // The counted text.
  const textbuf::Text& text() const { return text_; }
  // The counts once they are done (waiting for them when `wait`), handed over once; nothing
  // while the count runs and after they were taken.
  std::optional<word_index::WordIndex> take(bool wait);

 private:
  struct Shared;
  textbuf::Text text_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace oxel_core::widget
