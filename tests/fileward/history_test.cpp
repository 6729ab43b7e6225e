#include "fileward/history.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "fileward/document.h"
#include "fileward/plain_text.h"
#include "test_support/temp_dir.h"

namespace {

using fileward::Document;
using fileward::History;
using fileward::PlainText;
using fileward::Selection;
using fileward::StepIndex;

// Runs `ops` on a fresh index: 'p' push, 'b' back, 'f' forward, 's' mark saved, 'r' reset;
// blanks are only for reading.
StepIndex run_ops(std::size_t limit, std::string_view ops) {
  StepIndex index;
  index.set_limit(limit);
  for (const char op : ops) {
    switch (op) {
      case 'p':
        index.push();
        break;
      case 'b':
        index.back();
        break;
      case 'f':
        index.forward();
        break;
      case 's':
        index.mark_saved();
        break;
      case 'r':
        index.reset();
        break;
      default:
        break;
    }
  }
  return index;
}

TEST(StepIndex, CursorSavedAndLimit) {
  struct Case {
    std::size_t limit;
    const char* ops;
    std::size_t size;
    std::size_t cursor;
    std::optional<std::size_t> saved;
  };
  const Case cases[] = {
      {0, "", 1, 0, 0},
      {0, "p", 2, 1, 0},
      {0, "pb", 2, 0, 0},
      {0, "pbb", 2, 0, 0},
      {0, "pbf", 2, 1, 0},
      {0, "pff", 2, 1, 0},
      // Redo steps go; a saved step before the cursor stays.
      {0, "ppbb p", 2, 1, 0},
      // The saved step was a redo step: it is gone.
      {0, "pps b p", 3, 2, std::nullopt},
      // Saved at the cursor itself survives the push.
      {0, "pps p", 4, 3, 2},
      // The saved step 0 is the oldest one dropped.
      {2, "pp", 2, 1, std::nullopt},
      {2, "ps p", 2, 1, 0},
      {3, "ppps p", 3, 2, 1},
      {1, "p", 1, 0, std::nullopt},
      {1, "ps", 1, 0, 0},
      {0, "pps r", 1, 0, 0},
      {2, "ppp r p", 2, 1, 0},
  };
  for (const Case& c : cases) {
    const StepIndex index = run_ops(c.limit, c.ops);
    EXPECT_EQ(index.size(), c.size) << c.ops;
    EXPECT_EQ(index.cursor(), c.cursor) << c.ops;
    EXPECT_EQ(index.saved(), c.saved) << c.ops;
  }
}

TEST(StepIndex, PushTellsWhatItDropped) {
  StepIndex index = run_ops(0, "ppp bb");
  const StepIndex::Pushed redo = index.push();
  EXPECT_EQ(redo.dropped_redo, 2u);
  EXPECT_EQ(redo.dropped_oldest, 0u);

  index = run_ops(2, "pp");
  const StepIndex::Pushed oldest = index.push();
  EXPECT_EQ(oldest.dropped_redo, 0u);
  EXPECT_EQ(oldest.dropped_oldest, 1u);
}

TEST(StepIndex, ALowerLimitTakesEffectAtTheNextPush) {
  StepIndex index = run_ops(0, "pppp");
  index.set_limit(2);
  EXPECT_EQ(index.size(), 5u);
  const StepIndex::Pushed pushed = index.push();
  EXPECT_EQ(pushed.dropped_oldest, 4u);
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(index.cursor(), 1u);
}

// A value that shares one token with every copy of itself, so the token's use count tells how
// many whole copies are alive.
struct Tracked {
  struct Change {
    std::string older;
    std::string newer;
  };
  std::string text;
  std::shared_ptr<int> token = std::make_shared<int>(0);

  static std::optional<Change> diff(const Tracked& older, const Tracked& newer) {
    if (older.text == newer.text) {
      return std::nullopt;
    }
    return Change{older.text, newer.text};
  }
  static void step_back(Tracked& value, const Change& change) { value.text = change.older; }
  static void step_forward(Tracked& value, const Change& change) { value.text = change.newer; }
};

TEST(History, KeepsOneWholeValueWhateverTheNumberOfSteps) {
  Tracked content{"0"};
  History<Tracked> history(content);
  for (int i = 1; i <= 50; ++i) {
    content.text = std::to_string(i);
    ASSERT_TRUE(history.record(content));
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(history.back());
  }
  EXPECT_EQ(history.size(), 51u);
  EXPECT_EQ(history.current().text, "30");
  // The test's own content and the history's current step: nothing else is whole.
  EXPECT_EQ(content.token.use_count(), 2);
  EXPECT_EQ(history.step(3).text, "3");
  EXPECT_EQ(history.step(50).text, "50");
}

TEST(History, RecordComparesBytesOnly) {
  History<PlainText> history(PlainText{std::nullopt, "abc"});
  EXPECT_FALSE(history.record(PlainText{Selection{1, 1}, "abc"}));
  EXPECT_EQ(history.size(), 1u);
  EXPECT_TRUE(history.record(PlainText{Selection{3, 3}, "abcd"}));
  EXPECT_EQ(history.size(), 2u);
  EXPECT_EQ(history.current().selection, (Selection{3, 3}));
}

TEST(History, StepsRestoreTextAndSelection) {
  History<PlainText> history(PlainText{std::nullopt, "a"});
  history.record(PlainText{Selection{1, 1}, "ab"});
  history.record(PlainText{Selection{2, 0}, "x"});
  ASSERT_TRUE(history.back());
  EXPECT_EQ(history.current(), (PlainText{Selection{1, 1}, "ab"}));
  ASSERT_TRUE(history.back());
  EXPECT_EQ(history.current(), (PlainText{std::nullopt, "a"}));
  EXPECT_FALSE(history.back());
  ASSERT_TRUE(history.forward());
  ASSERT_TRUE(history.forward());
  EXPECT_EQ(history.current(), (PlainText{Selection{2, 0}, "x"}));
  EXPECT_FALSE(history.forward());
}

// The history exactly as first described: every step a whole copy of the content.
struct FullCopyOracle {
  PlainText content;
  bool pending = false;
  std::deque<PlainText> entries{PlainText{}};
  std::size_t cursor = 0;
  std::optional<std::size_t> saved = 0;
  std::size_t limit = 0;

  void commit() {
    if (!pending) {
      return;
    }
    pending = false;
    if (content.serialise() == entries[cursor].serialise()) {
      return;
    }
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(cursor) + 1, entries.end());
    if (saved && *saved > cursor) {
      saved.reset();
    }
    entries.push_back(content);
    ++cursor;
    while (limit != 0 && entries.size() > limit) {
      entries.pop_front();
      --cursor;
      saved = saved && *saved > 0 ? std::optional<std::size_t>(*saved - 1) : std::nullopt;
    }
  }
  bool undo() {
    commit();
    if (cursor == 0) {
      return false;
    }
    content = entries[--cursor];
    return true;
  }
  bool redo() {
    if (cursor + 1 >= entries.size()) {
      return false;
    }
    content = entries[++cursor];
    return true;
  }
  void adopt(const PlainText& value) {
    entries = {value};
    cursor = 0;
    saved = 0;
    content = value;
    pending = false;
  }
  void written() {
    commit();
    saved = cursor;
  }
  bool is_modified() const { return pending || saved != cursor; }
};

// A character boundary at or after `byte`.
std::size_t boundary(const std::string& text, std::size_t byte) {
  while (byte < text.size() && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) {
    ++byte;
  }
  return byte;
}

// An edit the way the view makes one: text changed somewhere, the selection set.
PlainText edited(const PlainText& value, std::mt19937& random) {
  static constexpr const char* kPieces[] = {"a", "b", "\n", "\u00E9", "\u20AC", "xy", ""};
  PlainText result = value;
  std::uniform_int_distribution<std::size_t> at(0, result.text.size());
  const std::size_t from = boundary(result.text, at(random));
  const std::size_t to = boundary(result.text, std::min(result.text.size(), from + random() % 4));
  result.text.replace(from, to - from, kPieces[random() % std::size(kPieces)]);
  result.selection = Selection{from, to};
  return result;
}

void expect_same(const Document<PlainText>& document, const FullCopyOracle& oracle, int step) {
  ASSERT_EQ(document.content, oracle.content) << "operation " << step;
  ASSERT_EQ(document.pending, oracle.pending) << "operation " << step;
  ASSERT_EQ(document.history().size(), oracle.entries.size()) << "operation " << step;
  ASSERT_EQ(document.history().cursor(), oracle.cursor) << "operation " << step;
  ASSERT_EQ(document.history().saved(), oracle.saved) << "operation " << step;
  ASSERT_EQ(document.is_modified(), oracle.is_modified()) << "operation " << step;
}

void expect_same_steps(const Document<PlainText>& document, const FullCopyOracle& oracle) {
  for (std::size_t i = 0; i < oracle.entries.size(); ++i) {
    ASSERT_EQ(document.history().step(i), oracle.entries[i]) << "step " << i;
  }
}

TEST(History, AgreesWithWholeCopiesOnRandomOperations) {
  const test_support::TempDir dir;
  const auto file = dir.path() / "random.txt";
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    std::mt19937 random(seed);
    auto document = Document<PlainText>::create(PlainText{});
    document.set_env(
        fileward::CacheEnv{(dir.path() / "cache").string(), std::nullopt, std::nullopt});
    FullCopyOracle oracle;
    for (int step = 0; step < 1500; ++step) {
      const unsigned op = random() % 100;
      if (op < 35) {
        const PlainText next = edited(document.content, random);
        document.content = next;
        oracle.content = next;
        document.pending = oracle.pending = true;
      } else if (op < 40) {
        // Typed and taken back within one frame: only the selection moved.
        document.content.selection = oracle.content.selection = Selection{step % 7u, 0};
        document.pending = oracle.pending = true;
      } else if (op < 60) {
        document.commit();
        oracle.commit();
      } else if (op < 75) {
        ASSERT_EQ(document.undo(), oracle.undo()) << "operation " << step;
      } else if (op < 88) {
        ASSERT_EQ(document.redo(), oracle.redo()) << "operation " << step;
      } else if (op < 91) {
        const PlainText value{std::nullopt, "adopted " + std::to_string(step)};
        document.adopt(value);
        oracle.adopt(value);
      } else if (op < 94) {
        const std::size_t limit = std::size_t{random() % 6};
        document.set_limit(limit);
        oracle.limit = limit;
      } else if (op < 96) {
        ASSERT_FALSE(document.write_to(file).has_value());
        oracle.written();
        ASSERT_EQ(test_support::read_file(file), oracle.content.text);
      } else {
        expect_same_steps(document, oracle);
      }
      expect_same(document, oracle, step);
      if (HasFatalFailure()) {
        FAIL() << "seed " << seed;
      }
    }
    expect_same_steps(document, oracle);
  }
}

}  // namespace
