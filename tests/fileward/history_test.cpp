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
#include "textbuf/edit.h"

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
  using Edit = textbuf::Extent;
  std::string text;
  std::shared_ptr<int> token = std::make_shared<int>(0);

  std::string_view bytes() const { return text; }
  static Tracked shell(const Tracked&) { return Tracked{}; }
  static std::optional<Change> diff(const Tracked& older, const Tracked& newer) {
    if (older.text == newer.text) {
      return std::nullopt;
    }
    return Change{older.text, newer.text};
  }
  // Never used by the test: a change of the whole text would need the older text.
  static std::optional<Change> diff_edit(const Tracked&, const Tracked&, const Edit&) {
    return std::nullopt;
  }
  static Tracked replayed(const Tracked& value, const std::deque<Change>& changes, std::size_t from,
                          std::size_t to) {
    Tracked result = value;
    result.text = from < to ? changes[to - 1].newer : from > to ? changes[to].older : value.text;
    return result;
  }
  static std::optional<Change> diff_replayed(const Tracked& value,
                                             const std::deque<Change>& changes, std::size_t from,
                                             std::size_t to, const Tracked& newer) {
    return diff(replayed(value, changes, from, to), newer);
  }
  static fileward::StepRange forward_range(const Change& change) {
    return {0, change.older.size(), change.newer.size()};
  }
  static void step_back(Tracked& value, const Change& change) { value.text = change.older; }
  static void step_forward(Tracked& value, const Change& change) { value.text = change.newer; }
};

TEST(History, KeepsOneWholeValueWhateverTheNumberOfSteps) {
  Tracked content{"0"};
  History<Tracked> history(std::make_shared<const Tracked>(content));
  for (int i = 1; i <= 50; ++i) {
    content.text = std::to_string(i);
    ASSERT_TRUE(history.record(content));
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(history.back(content));
  }
  EXPECT_EQ(history.size(), 51u);
  EXPECT_EQ(content.text, "30");
  // The test's own content and the history's anchor: nothing else is whole.
  EXPECT_EQ(content.token.use_count(), 2);
  EXPECT_EQ(history.step(3).text, "3");
  EXPECT_EQ(history.step(50).text, "50");
}

std::shared_ptr<const PlainText> snapshot(PlainText value) {
  return std::make_shared<const PlainText>(std::move(value));
}

TEST(History, RecordComparesBytesOnly) {
  History<PlainText> history(snapshot(PlainText{std::nullopt, "abc"}));
  EXPECT_FALSE(history.record(PlainText{Selection{1, 1}, "abc"}));
  EXPECT_EQ(history.size(), 1u);
  EXPECT_TRUE(history.record(PlainText{Selection{3, 3}, "abcd"}));
  EXPECT_EQ(history.size(), 2u);
  EXPECT_EQ(history.step(1).selection, (Selection{3, 3}));
}

TEST(History, StepsRestoreTextAndSelection) {
  History<PlainText> history(snapshot(PlainText{std::nullopt, "a"}));
  PlainText content{Selection{1, 1}, "ab"};
  history.record(content);
  content = PlainText{Selection{2, 0}, "x"};
  history.record(content);
  ASSERT_TRUE(history.back(content));
  EXPECT_EQ(content, (PlainText{Selection{1, 1}, "ab"}));
  ASSERT_TRUE(history.back(content));
  EXPECT_EQ(content, (PlainText{std::nullopt, "a"}));
  EXPECT_FALSE(history.back(content));
  ASSERT_TRUE(history.forward(content));
  ASSERT_TRUE(history.forward(content));
  EXPECT_EQ(content, (PlainText{Selection{2, 0}, "x"}));
  EXPECT_FALSE(history.forward(content));
}

// The anchor follows the steps it may be dropped with, and a save makes the base share it.
TEST(History, AnchorMovesWhenItsStepIsDropped) {
  History<PlainText> history(snapshot(PlainText{std::nullopt, "a"}));
  PlainText content{Selection{1, 1}, "ab"};
  history.record(content);
  history.back(content);
  content = PlainText{Selection{0, 0}, "xa"};
  history.record(content);
  EXPECT_EQ(history.anchor_index(), 0u);
  history.set_limit(1);
  content = PlainText{Selection{1, 1}, "xya"};
  history.record(content);
  EXPECT_EQ(history.size(), 1u);
  EXPECT_EQ(history.anchor_index(), 0u);
  EXPECT_EQ(*history.anchor(), content);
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
  // The file's text as a step of its own after the committed content, and the saved one.
  void adopt(const PlainText& value) {
    commit();
    if (value.serialise() != entries[cursor].serialise()) {
      content = value;
      pending = true;
      commit();
    }
    saved = cursor;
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
  static constexpr const char* pieces[] = {"a", "b", "\n", "\u00E9", "\u20AC", "xy", ""};
  PlainText result = value;
  const std::string text = result.text.to_string();
  std::uniform_int_distribution<std::size_t> at(0, text.size());
  const std::size_t from = boundary(text, at(random));
  const std::size_t to = boundary(text, std::min(text.size(), from + random() % 4));
  result.text.replace({from, to}, pieces[random() % std::size(pieces)]);
  result.selection = Selection{from, to};
  return result;
}

// What a view tells of the change from `before` to `after`: a range that covers what differs,
// wider by up to `widen` bytes on either side, as an editor's several edits in one frame are told.
textbuf::Extent covering(const std::string& before, const std::string& after, std::size_t widen,
                         std::mt19937& random) {
  const std::size_t most = std::min(before.size(), after.size());
  std::size_t prefix = 0;
  while (prefix < most && before[prefix] == after[prefix]) {
    ++prefix;
  }
  std::size_t suffix = 0;
  while (suffix < most - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  const std::size_t left = std::min<std::size_t>(prefix, random() % (widen + 1));
  const std::size_t right = std::min<std::size_t>(suffix, random() % (widen + 1));
  const std::size_t byte = prefix - left;
  const std::size_t end_before = before.size() - suffix + right;
  const std::size_t end_after = after.size() - suffix + right;
  return textbuf::Extent{byte, end_before - byte, end_after - byte};
}

void expect_same(const Document<PlainText>& document, const FullCopyOracle& oracle, int step) {
  ASSERT_EQ(document.content, oracle.content) << "operation " << step;
  ASSERT_EQ(document.pending, oracle.pending) << "operation " << step;
  ASSERT_EQ(document.history().size(), oracle.entries.size()) << "operation " << step;
  ASSERT_EQ(document.history().cursor(), oracle.cursor) << "operation " << step;
  ASSERT_EQ(document.history().saved(), oracle.saved) << "operation " << step;
  ASSERT_EQ(document.is_modified(), oracle.is_modified()) << "operation " << step;
}

// Undo or redo from `before` told the bytes it changed, unless it started over from a pending
// content: putting the content's told bytes in place of the told range of `before` gives the
// content, so a view that mirrors the text follows the step from that range alone.
void undo_or_redo(Document<PlainText>& document, FullCopyOracle& oracle, bool forward, int step) {
  const textbuf::Text before = document.content.text;
  const bool was_pending = document.pending;
  const bool stepped = forward ? document.redo() : document.undo();
  ASSERT_EQ(stepped, forward ? oracle.redo() : oracle.undo()) << "operation " << step;
  if (!stepped) {
    return;
  }
  const auto& told = document.last_step();
  ASSERT_EQ(told.has_value(), !(forward && was_pending)) << "operation " << step;
  if (told) {
    textbuf::Text replayed = before;
    replayed.replace({told->start, told->start + told->removed},
                     document.content.text.substr({told->start, told->start + told->inserted}));
    ASSERT_EQ(replayed, document.content.text) << "operation " << step;
  }
}

// Small leaves and blocks for some seeds, so that the steps' slices cross their boundaries.
textbuf::Shape shape_for(unsigned seed) {
  return seed % 2 == 0 ? textbuf::Shape{8, 4} : textbuf::Shape{};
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
    const textbuf::Shape shape = shape_for(seed);
    auto document = Document<PlainText>::create(PlainText{std::nullopt, textbuf::Text("", shape)});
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
        undo_or_redo(document, oracle, false, step);
      } else if (op < 88) {
        undo_or_redo(document, oracle, true, step);
      } else if (op < 91) {
        // Now and then the file holds what the content does: no new step, only saved.
        const PlainText value{std::nullopt,
                              op == 90 ? document.content.text
                                       : textbuf::Text("adopted " + std::to_string(step), shape)};
        document.adopt(value);
        oracle.adopt(value);
      } else if (op < 94) {
        const std::size_t limit = std::size_t{random() % 6};
        document.set_limit(limit);
        oracle.limit = limit;
      } else if (op < 96) {
        ASSERT_FALSE(document.write_to(file).has_value());
        oracle.written();
        ASSERT_EQ(test_support::read_file(file), oracle.content.text.to_string());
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

// Commits told how the text changed (the view's way) agree with the whole comparison: the same
// steps, the same selections, the same modified state. Told ranges are exact or wider than the
// change, some frames change nothing but the selection, and a told change that does not fit the
// sizes (or no told change at all, as after a merge) falls back to the comparison.
TEST(History, ToldEditsAgreeWithWholeCopiesOnRandomOperations) {
  const test_support::TempDir dir;
  const auto file = dir.path() / "told.txt";
  for (const unsigned seed : {11u, 12u, 13u, 14u}) {
    std::mt19937 random(seed);
    const textbuf::Shape shape = shape_for(seed);
    auto document = Document<PlainText>::create(PlainText{std::nullopt, textbuf::Text("", shape)});
    document.set_env(
        fileward::CacheEnv{(dir.path() / "cache").string(), std::nullopt, std::nullopt});
    FullCopyOracle oracle;
    for (int step = 0; step < 1500; ++step) {
      const unsigned op = random() % 100;
      if (op < 45) {
        PlainText next = edited(document.content, random);
        if (op < 5) {
          next.text = document.content.text;  // typed and taken back within the frame
        }
        textbuf::Extent told =
            covering(document.content.text.to_string(), next.text.to_string(), 3, random);
        if (op == 44) {
          told.inserted += 1;  // does not fit: ignored
        }
        // A change can only be told from the current step: not over a pending one.
        const bool tell = op < 40 && !document.pending;
        document.content = next;
        oracle.content = next;
        document.pending = oracle.pending = true;
        document.commit(tell ? &told : nullptr);
        oracle.commit();
      } else if (op < 50) {
        // A whole new text, as a merge leaves it, committed later without a told change.
        document.content = oracle.content =
            PlainText{std::nullopt, textbuf::Text("merged " + std::to_string(step), shape)};
        document.pending = oracle.pending = true;
      } else if (op < 65) {
        undo_or_redo(document, oracle, false, step);
      } else if (op < 80) {
        undo_or_redo(document, oracle, true, step);
      } else if (op < 84) {
        const std::size_t limit = std::size_t{random() % 6};
        document.set_limit(limit == 1 ? 0 : limit);
        oracle.limit = limit == 1 ? 0 : limit;
      } else if (op < 88) {
        ASSERT_FALSE(document.write_to(file).has_value());
        oracle.written();
        ASSERT_EQ(document.base(), oracle.content.text);
        ASSERT_TRUE(document.base().same_root(document.history().anchor()->text))
            << "the base shares the anchor after a save";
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
