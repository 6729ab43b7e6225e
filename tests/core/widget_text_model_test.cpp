// The editor's model of its text: spans and word counts followed edit by edit are those made
// afresh from the text, and a rebuild leaves them waiting.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "oxel_core/completion.h"
#include "oxel_core/widget/text_model.h"
#include "textbuf/text.h"

namespace {

using oxel_core::widget::text_model::TextModel;

oxel_core::syntax::Syntax rules() {
  oxel_core::syntax::Syntax syntax;
  syntax.keywords = {"if", "for"};
  syntax.line_comment = "//";
  syntax.block_comment = oxel_core::syntax::Block{"/*", "*/", false};
  syntax.quote = U'"';
  syntax.escape = U'\\';
  return syntax;
}

std::string words_of(const oxel_core::completion::WordList& list) {
  std::string shown;
  for (const auto& entry : list) {
    shown += entry.word + "=" + std::to_string(entry.count) + " ";
  }
  return shown;
}

std::string random_piece(std::mt19937& rng, std::size_t length) {
  const std::vector<std::string> pieces{"if ", "for", "x", "alpha", "/*", "*/",    "\"",
                                        "\n",  "//",  " ", "é",     "\\", "beta_", "日"};
  std::string piece;
  while (piece.size() < length) {
    piece += pieces[rng() % pieces.size()];
  }
  return piece;
}

TEST(TextModel, FollowsEditsAsAFreshScanAndCountWould) {
  std::mt19937 rng(11);
  std::string text = random_piece(rng, 3000);
  TextModel model;
  model.set_syntax(rules());
  model.rebuild(textbuf::Text(text, textbuf::Shape{64, 16}));
  EXPECT_EQ(model.spans(), nullptr);
  EXPECT_EQ(model.words(), nullptr);
  model.scan_spans();
  model.count_words();
  for (int step = 0; step < 400; ++step) {
    // Whole pieces only, so that edits fall on character boundaries.
    std::size_t start = rng() % (text.size() + 1);
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0U) == 0x80U) {
      --start;
    }
    std::size_t end = std::min(text.size(), start + rng() % 8);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
      ++end;
    }
    const std::string inserted = random_piece(rng, rng() % 5);
    text.replace(start, end - start, inserted);
    textbuf::Text after = model.text();
    after.replace({start, end}, inserted);
    model.follow(after, textbuf::Extent{start, end - start, inserted.size()});
    ASSERT_EQ(model.text().to_string(), text);
    ASSERT_NE(model.spans(), nullptr);
    ASSERT_EQ(model.spans()->all(), rules().spans(text)) << "step " << step;
    ASSERT_NE(model.words(), nullptr);
    ASSERT_EQ(words_of(model.words()->list()), words_of(oxel_core::completion::collect_words(text)))
        << "step " << step;
  }
  model.rebuild(textbuf::Text("if alpha"));
  EXPECT_EQ(model.spans(), nullptr);
  EXPECT_EQ(model.words(), nullptr);
}

// Counts made of an earlier text are taken over, with only the bytes between the kept ends
// recounted.
TEST(TextModel, TakesOverCountsOfAnEarlierTextAndRecountsWhatChangedSince) {
  const textbuf::Text counted("alpha beta alpha gamma");
  oxel_core::widget::word_index::WordIndex counts;
  counts.build(counted);
  TextModel model;
  textbuf::Text now = counted;
  now.replace({6, 10}, "delta");  // "alpha delta alpha gamma"
  model.rebuild(now);
  model.take_words(counts, counted, 6, 12);
  ASSERT_NE(model.words(), nullptr);
  EXPECT_EQ(words_of(model.words()->list()), "alpha=2 delta=1 gamma=1 ");
}

}  // namespace
