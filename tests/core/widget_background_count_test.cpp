// The word count on a thread of its own: its counts are handed over once, and letting go of a
// running count does not wait for it.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "oxel_core/widget/background_count.h"
#include "textbuf/text.h"

namespace oxel_core::widget {
namespace {

TEST(BackgroundCount, HandsOverTheCountsOnce) {
  BackgroundCount count(textbuf::Text("alpha beta alpha gamma"), {});
  EXPECT_EQ(count.text().to_string(), "alpha beta alpha gamma");
  const std::optional<word_index::WordIndex> counts = count.take(true);
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(counts->count("alpha"), 2U);
  EXPECT_EQ(counts->count("gamma"), 1U);
  EXPECT_FALSE(count.take(true).has_value());
}

// The counter waits until the count was let go of: were the destructor to wait for the thread,
// the test would never end.
TEST(BackgroundCount, LettingGoOfARunningCountDoesNotWaitForIt) {
  std::promise<void> let_go;
  std::shared_future<void> released = let_go.get_future().share();
  std::promise<std::string> finished;
  std::future<std::string> seen = finished.get_future();
  auto counter = [released, finished = std::make_shared<std::promise<std::string>>(
                                std::move(finished))](const textbuf::Text& text) {
    released.wait();
    finished->set_value(text.to_string());
    word_index::WordIndex counts;
    counts.build(text);
    return counts;
  };
  {
    // The text the count was made from changes at once: the thread reads its own copy.
    textbuf::Text text("still read after");
    BackgroundCount count(text, counter);
    text.replace({0, text.size()}, "changed");
    EXPECT_FALSE(count.take(false).has_value());
  }
  let_go.set_value();
  // The thread kept its text alive after the count was dropped.
  EXPECT_EQ(seen.get(), "still read after");
}

}  // namespace
}  // namespace oxel_core::widget
