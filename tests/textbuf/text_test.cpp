#include "textbuf/text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "access.h"
#include "base/utf8.h"
#include "test_support/temp_dir.h"

namespace {

using textbuf::Access;
using textbuf::Range;
using textbuf::Shape;
using textbuf::Text;

// Small shapes reach every boundary: sequences across blocks, line feeds at leaves' ends, deep
// trees from few bytes.
const Shape shapes[] = {{7, 5}, {4, 4}, {64, 16}, {1000, 40}, {}};

std::string shape_name(const Shape& s) {
  return "block " + std::to_string(s.block) + " leaf " + std::to_string(s.leaf);
}

// A file descriptor closed at the end of scope.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) {
      close(fd);
    }
  }
};

std::string random_text(std::mt19937& rng, std::size_t max_length) {
  static const char* const pieces[] = {"a",
                                       "b",
                                       "z",
                                       " ",
                                       "\n",
                                       "\n\n",
                                       "\t",
                                       "\xC3\xA9",
                                       "\xE2\x82\xAC",
                                       "\xF0\x9F\x98\x80",
                                       "xyz\n",
                                       "a word longer than any block of the scanner, "};
  std::string s;
  const std::size_t length = std::uniform_int_distribution<std::size_t>(0, max_length)(rng);
  while (s.size() < length) {
    s += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(rng)];
  }
  return s;
}

// A byte in `s` that starts a character, or its end.
std::size_t random_boundary(std::mt19937& rng, const std::string& s) {
  std::size_t at = std::uniform_int_distribution<std::size_t>(0, s.size())(rng);
  while (at < s.size() && base::utf8::is_continuation(s[at])) {
    --at;
  }
  return at;
}

Range random_range(std::mt19937& rng, const std::string& s) {
  std::size_t a = random_boundary(rng, s);
  std::size_t b = random_boundary(rng, s);
  if (a > b) {
    std::swap(a, b);
  }
  // Mostly small ranges, as typing makes.
  if (std::uniform_int_distribution<int>(0, 3)(rng) != 0) {
    b = a + std::min<std::size_t>(b - a, 3);
    while (b < s.size() && base::utf8::is_continuation(s[b])) {
      ++b;
    }
  }
  return {a, b};
}

// The summary of `s` as the text must report it, checked at every step.
void expect_counts(const Text& t, const std::string& s) {
  ASSERT_EQ(t.size(), s.size());
  EXPECT_EQ(t.chars(), base::utf8::count_chars(s));
  EXPECT_EQ(t.lines(), static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n')) + 1);
  EXPECT_EQ(t.has_tab(), s.find('\t') != std::string::npos);
  std::size_t longest = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(s.find('\n', start), s.size());
    longest = std::max(longest, end - start);
    if (end == s.size()) {
      break;
    }
    start = end + 1;
  }
  EXPECT_EQ(t.longest_line(), longest);
  EXPECT_EQ(Access::check(t), "");
}

void expect_conversions(std::mt19937& rng, const Text& t, const std::string& s) {
  const std::size_t byte = random_boundary(rng, s);
  const std::size_t index = base::utf8::char_of_byte(s, byte);
  EXPECT_EQ(t.char_of_byte(byte), index);
  EXPECT_EQ(t.byte_of_char(index), byte);
  const auto line = static_cast<std::size_t>(std::count(s.begin(), s.begin() + byte, '\n'));
  EXPECT_EQ(t.line_of_byte(byte), line);
  const std::size_t start = line == 0 ? 0 : s.rfind('\n', byte - 1) + 1;
  EXPECT_EQ(t.line_start(line), start);
  EXPECT_EQ(t.line_end(line), std::min(s.find('\n', byte), s.size()));
  const textbuf::LineColumn lc{line, index - base::utf8::char_of_byte(s, start)};
  EXPECT_EQ(t.line_column_of_char(index), lc);
  EXPECT_EQ(t.char_of_line_column(lc), index);
  if (byte < s.size()) {
    EXPECT_EQ(t.at(byte), s[byte]);
  }
  // The first long or tabbed line from a random line on, against a walk through the string.
  const std::size_t limit = std::uniform_int_distribution<std::size_t>(0, 12)(rng);
  std::size_t expected = t.lines();
  std::size_t at = start;
  for (std::size_t l = line; l < t.lines(); ++l) {
    const std::size_t end = std::min(s.find('\n', at), s.size());
    const std::string_view bytes = std::string_view(s).substr(at, end - at);
    if (bytes.size() > limit || bytes.find('\t') != std::string_view::npos) {
      expected = l;
      break;
    }
    at = end + 1;
  }
  EXPECT_EQ(t.next_long_line(line, limit), expected) << "from line " << line << ", limit " << limit;
  std::string line_bytes;
  for (std::string_view run : t.line(line)) {
    line_bytes += run;
  }
  EXPECT_EQ(line_bytes, s.substr(start, t.line_end(line) - start));
}

void expect_runs(const Text& t, const std::string& s, Range r) {
  std::string joined;
  std::size_t count = 0;
  for (std::string_view run : t.runs(r)) {
    EXPECT_FALSE(run.empty());
    joined += run;
    ++count;
  }
  EXPECT_EQ(joined, s.substr(r.begin, r.end - r.begin));
  // Neighbouring pieces of one block come as one run.
  if (r.begin == 0 && r.end == s.size()) {
    EXPECT_EQ(count, Access::stats(t).runs);
  }
}

std::optional<textbuf::Difference> oracle_diff(const std::string& a, const std::string& b) {
  if (a == b) {
    return std::nullopt;
  }
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) {
    ++prefix;
  }
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  return textbuf::Difference{prefix, a.size() - suffix, b.size() - suffix};
}

Text load_text(const test_support::TempDir& dir, const std::string& bytes, Shape shape) {
  const Fd file(open(dir.write("loaded", bytes).c_str(), O_RDONLY));
  auto loaded = Text::load(file.fd, shape);
  EXPECT_TRUE(std::holds_alternative<Text>(loaded));
  return std::holds_alternative<Text>(loaded) ? std::get<Text>(loaded) : Text(bytes, shape);
}

struct Snapshot {
  Text text;
  std::string bytes;
};

// Where each run of a text lies: a copy is unchanged when its runs lie where they did.
std::vector<std::string_view> runs_of(const Text& t) {
  const textbuf::Runs runs = t.runs();
  return {runs.begin(), runs.end()};
}

bool same_places(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](auto x, auto y) { return x.data() == y.data() && x.size() == y.size(); });
}

// The blocks the pieces of a text refer to.
void blocks_of(const textbuf::Node& node, std::vector<std::weak_ptr<const textbuf::Block>>& out) {
  if (node.height > 0) {
    const auto& inner = textbuf::as_inner(node);
    for (std::size_t i = 0; i < inner.count; ++i) {
      blocks_of(*inner.children[i], out);
    }
    return;
  }
  const auto& leaf = textbuf::as_leaf(node);
  for (std::size_t i = 0; i < leaf.count; ++i) {
    out.push_back(leaf.pieces[i].block);
  }
}

std::vector<std::weak_ptr<const textbuf::Block>> blocks_of(const Text& t) {
  std::vector<std::weak_ptr<const textbuf::Block>> blocks;
  if (Access::root(t) != nullptr) {
    blocks_of(*Access::root(t), blocks);
  }
  return blocks;
}

// Thousands of random steps on one text and a plain string side by side.
TEST(Text, RandomEditsMatchAString) {
  const test_support::TempDir dir;
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape_name(shape));
    std::mt19937 rng(1234);
    std::string s = random_text(rng, 300);
    Text t(s, shape);
    std::vector<Snapshot> snapshots;
    for (int step = 0; step < 4000; ++step) {
      const int op = std::uniform_int_distribution<int>(0, 12)(rng);
      const Range r = random_range(rng, s);
      if (op <= 4) {
        const std::string with = random_text(rng, op == 0 ? 200 : 6);
        t.replace(r, with);
        s.replace(r.begin, r.size(), with);
      } else if (op == 5 && !snapshots.empty()) {
        const Snapshot& from = snapshots[rng() % snapshots.size()];
        const Range part = random_range(rng, from.bytes);
        t.replace(r, from.text.substr(part));
        s.replace(r.begin, r.size(), from.bytes.substr(part.begin, part.size()));
      } else if (op == 6) {
        const Text part = t.substr(r);
        EXPECT_EQ(part.to_string(), s.substr(r.begin, r.size()));
        EXPECT_EQ(Access::check(part), "");
        t.replace(random_range(rng, s), t);  // a text inserted into itself
        s = t.to_string();
      } else if (op == 7) {
        snapshots.push_back({t, s});
      } else if (op == 8 && !snapshots.empty()) {
        const Snapshot& other = snapshots[rng() % snapshots.size()];
        EXPECT_EQ(textbuf::diff(other.text, t), oracle_diff(other.bytes, s));
        EXPECT_EQ(other.text == t, other.bytes == s);
      } else if (op == 9 && step % 20 == 0) {
        t = load_text(dir, s, shape);
      } else if (op == 10) {
        expect_runs(t, s, step % 2 == 0 ? Range{0, s.size()} : r);
      } else if (op == 12) {
        // Compaction changes no byte of the text and nothing of a copy taken before.
        const Snapshot* kept = snapshots.empty() ? nullptr : &snapshots[rng() % snapshots.size()];
        const auto kept_runs = kept ? runs_of(kept->text) : std::vector<std::string_view>{};
        const std::size_t before_runs = Access::stats(t).runs;
        const textbuf::Compaction done = t.compact(rng() % 400);
        EXPECT_EQ(done.copied == 0, done.regions == 0);
        const std::size_t after_runs = Access::stats(t).runs;
        EXPECT_TRUE(done.copied > 0 ? after_runs < before_runs : after_runs == before_runs);
        EXPECT_EQ(t.to_string(), s);
        if (kept != nullptr) {
          EXPECT_TRUE(same_places(runs_of(kept->text), kept_runs));
        }
      } else if (op == 11 && s.size() > 10000) {
        // Keeps the texts small enough to compare often.
        const std::size_t half = s.find('a', s.size() / 2);
        t.replace({0, half}, "");
        s.erase(0, half);
      }
      expect_counts(t, s);
      expect_conversions(rng, t, s);
      if (step % 100 == 0) {
        ASSERT_EQ(t.to_string(), s) << "step " << step;
      }
    }
    for (const Snapshot& snapshot : snapshots) {
      ASSERT_EQ(snapshot.text.to_string(), snapshot.bytes);
      ASSERT_EQ(Access::check(snapshot.text), "");
    }
  }
}

// A text with pieces replaced all over it, as edits scatter them, is laid afresh by bounded
// calls: its runs merge, its bytes and a copy taken before stay, and the blocks only the old
// layout used are freed with that copy.
TEST(Text, CompactionMergesScatteredRuns) {
  std::mt19937 rng(21);
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape_name(shape));
    // Some regions of the real shape's size, or many of the small ones.
    const std::size_t size = shape.leaf >= 4096 ? std::size_t{3} << 20 : std::size_t{48} << 10;
    std::string s;
    while (s.size() < size) {
      s += random_text(rng, 1000);
    }
    Text t(s, shape);
    const std::size_t leaf = Access::normal(shape).leaf;
    for (std::size_t i = 0; i < s.size() / leaf; ++i) {
      const std::size_t at = random_boundary(rng, s);
      std::size_t end = std::min(at + 1 + rng() % leaf, s.size());
      while (end > at && end < s.size() && base::utf8::is_continuation(s[end])) {
        --end;
      }
      t.replace({at, end}, s.substr(at, end - at));
    }
    t.replace({s.size() / 2, s.size() / 2}, "typed\n");
    s.insert(s.size() / 2, "typed\n");
    auto copy = std::make_optional<Snapshot>({t, s});
    const auto copy_runs = runs_of(copy->text);
    const auto old_blocks = blocks_of(t);
    const std::size_t scattered = Access::stats(t).runs;
    const std::size_t held = Access::stats(t).block_bytes;
    const std::size_t budget = s.size() / 20;
    const std::size_t limit = std::max(Access::normal(shape).block, 16 * leaf);
    int calls = 0;
    for (textbuf::Compaction done; calls == 0 || done.left > 0; ++calls) {
      ASSERT_LT(calls, 50);
      done = t.compact(budget);
      EXPECT_LE(done.copied, std::max(budget, limit));
      EXPECT_GT(done.copied, 0U);
    }
    EXPECT_GT(calls, 1);
    EXPECT_EQ(t.to_string(), s);
    EXPECT_EQ(Access::check(t), "");
    EXPECT_LT(Access::stats(t).runs * 4, scattered);
    EXPECT_TRUE(same_places(runs_of(copy->text), copy_runs));
    EXPECT_EQ(copy->text.to_string(), copy->bytes);
    EXPECT_EQ(Access::check(copy->text), "");
    const std::size_t alive_with_copy = static_cast<std::size_t>(std::count_if(
        old_blocks.begin(), old_blocks.end(), [](const auto& b) { return !b.expired(); }));
    EXPECT_EQ(alive_with_copy, old_blocks.size());
    copy.reset();
    // What the text no longer refers to is gone, and it holds fewer block bytes than before.
    std::set<const textbuf::Block*> still;
    for (const auto& block : blocks_of(t)) {
      still.insert(block.lock().get());
    }
    for (const auto& block : old_blocks) {
      EXPECT_TRUE(block.expired() || still.count(block.lock().get()) == 1);
    }
    EXPECT_LE(Access::stats(t).block_bytes, held);
    t.replace({0, 0}, "more");
    s.insert(0, "more");
    EXPECT_EQ(t.to_string(), s);
  }
}

// What lies in long stretches is left where it is: a loaded file block after block, and a
// stray edit or two in a large text, are not worth a copy.
TEST(Text, CompactionLeavesLongStretches) {
  const test_support::TempDir dir;
  std::mt19937 rng(5);
  std::string s;
  while (s.size() < 5 * Shape{}.block) {
    s += random_text(rng, 1000);
  }
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape_name(shape));
    Text loaded = load_text(dir, s.substr(0, 20000), shape);
    EXPECT_EQ(loaded.compact(), textbuf::Compaction{});
    EXPECT_EQ(Text().compact(), textbuf::Compaction{});
  }
  Text edited = load_text(dir, s, {});
  const std::size_t middle = random_boundary(rng, s);
  edited.replace({middle, middle}, "x");
  edited.replace({s.size() / 3, s.size() / 3 + 1}, "");
  const auto places = runs_of(edited);
  EXPECT_EQ(edited.compact(), textbuf::Compaction{});
  EXPECT_TRUE(same_places(runs_of(edited), places));
}

// Texts that share nothing are compared in long stretches; the places found must be exact.
TEST(Text, DiffOfUnrelatedTexts) {
  std::mt19937 rng(3);
  std::string s;
  while (s.size() < 300000) {
    s += random_text(rng, 1000);
  }
  const std::size_t places[] = {
      0, 1, 4095, 4096, 4097, 8191, s.size() / 2, s.size() - 4097, s.size() - 1};
  for (const std::size_t at : places) {
    for (const std::string& with : {std::string("#"), std::string(""), std::string("##\n")}) {
      std::string changed = s;
      changed.replace(at, 1, with);
      EXPECT_EQ(textbuf::diff(Text(s), Text(changed)), oracle_diff(s, changed)) << at;
      EXPECT_EQ(textbuf::diff(Text(changed, {64, 16}), Text(s)), oracle_diff(changed, s)) << at;
    }
  }
  EXPECT_EQ(textbuf::diff(Text(s), Text(s, {100, 7})), std::nullopt);
}

// Copies go to other threads and are edited and compacted there while the first one edits its
// own: they share nodes and the growing block, and none sees another's change.
TEST(Text, CopiesOnThreadsStayApart) {
  std::mt19937 rng(8);
  const std::string start = "x" + random_text(rng, 20000);
  Text original(start.substr(1), {64, 16});
  original.replace({0, 0}, "x");  // the copies start out with one growing block
  std::vector<std::string> results(4);
  std::vector<std::string> expected(4);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < results.size(); ++k) {
    threads.emplace_back([&, k, copy = original]() mutable {
      std::mt19937 own(static_cast<unsigned>(k));
      std::string oracle = start;
      for (int i = 0; i < 2000; ++i) {
        const Range r = random_range(own, oracle);
        const std::string with = random_text(own, 4);
        copy.replace(r, with);
        oracle.replace(r.begin, r.size(), with);
        if (i % 100 == 99) {
          copy.compact(1000);
        }
      }
      results[k] = copy.to_string();
      expected[k] = oracle;
    });
  }
  for (int i = 0; i < 2000; ++i) {
    original.replace({0, 1}, "#");
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(results, expected);
  EXPECT_EQ(original.to_string().substr(1), start.substr(1));
}

TEST(Text, EmptyAndClampedPositions) {
  Text t;
  EXPECT_EQ(t.size(), 0U);
  EXPECT_EQ(t.lines(), 1U);
  EXPECT_EQ(t.line_start(5), 0U);
  EXPECT_EQ(t.line_end(0), 0U);
  EXPECT_EQ(t.char_of_byte(9), 0U);
  EXPECT_EQ(t.runs().begin(), t.runs().end());
  EXPECT_EQ(t.to_string({3, 9}), "");
  t.replace({4, 8}, "ab\n");
  EXPECT_EQ(t.to_string(), "ab\n");
  EXPECT_EQ(t.char_of_line_column({7, 7}), 3U);
  EXPECT_EQ(t.char_of_line_column({0, 7}), 2U);
  t.replace({1, 100}, "");
  EXPECT_EQ(t.to_string(), "a");
  EXPECT_EQ(t, Text("a"));
  EXPECT_FALSE(textbuf::diff(t, Text("a")));
}

// A text without a line feed is one line, however many leaves and blocks it takes.
TEST(Text, OneHugeLine) {
  std::string s;
  for (int i = 0; s.size() < 100000; ++i) {
    s += i % 97 == 0 ? "\xE2\x82\xAC" : "x";
  }
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape_name(shape));
    Text t(s, shape);
    EXPECT_EQ(t.lines(), 1U);
    EXPECT_EQ(t.longest_line(), s.size());
    EXPECT_EQ(t.line_end(0), s.size());
    EXPECT_EQ(t.line_column_of_char(t.chars()), (textbuf::LineColumn{0, t.chars()}));
    expect_runs(t, s, {0, s.size()});
    t.replace({50000, 50000}, "\n");
    EXPECT_EQ(t.lines(), 2U);
    EXPECT_EQ(t.line_start(1), 50001U);
    EXPECT_EQ(t.longest_line(), std::max<std::size_t>(50000, s.size() - 50000));
    EXPECT_EQ(Access::check(t), "");
  }
}

// An unedited text reads back in block-sized runs; a copy is one shared root.
TEST(Text, LoadedFileComesInBlockRuns) {
  const test_support::TempDir dir;
  const std::size_t block = Shape{}.block;
  std::string bytes;
  for (int i = 0; bytes.size() < 3 * block - block / 8; ++i) {
    bytes += "line " + std::to_string(i) + " \xE2\x82\xAC\n";
  }
  const Text t = load_text(dir, bytes, {});
  std::vector<std::size_t> sizes;
  for (std::string_view run : t.runs()) {
    sizes.push_back(run.size());
  }
  ASSERT_EQ(sizes.size(), 3U);
  EXPECT_GE(sizes[0], block - 3);
  const Text copy = t;
  EXPECT_TRUE(copy.same_root(t));
  EXPECT_EQ(Access::check(t), "");
  const auto stats = Access::stats(t);
  EXPECT_LE(stats.height, 3U);
}

// The first invalid byte is reported where the one codec of the program finds it, also when
// its sequence began in the block before.
TEST(Text, LoadReportsInvalidUtf8Exactly) {
  const test_support::TempDir dir;
  const std::string cases[] = {"\xFF",
                               "abc\xE2\x82",
                               "abcdef\xE2\x82\xACx\x80",
                               "ab\xF0\x9F\x98",
                               "abcde\xED\xA0\x80",
                               "abcdefg\xC3(",
                               "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xC0\x80"};
  // Pads put the fault at each place of a scanner's block and of a leaf.
  const std::size_t pads[] = {0, 1, 2, 3, 5, 8, 13, 29, 30, 31, 32, 33, 61, 64, 100, 4093, 4095};
  for (const Shape& shape : shapes) {
    for (const std::string& bad : cases) {
      for (const std::size_t pad : pads) {
        const std::string bytes =
            std::string(pad, 'x') + "\xC3\xA9" + bad + "tail, " + std::string(40, 'y');
        const Fd file(open(dir.write("bad", bytes).c_str(), O_RDONLY));
        const auto loaded = Text::load(file.fd, shape);
        ASSERT_TRUE(std::holds_alternative<textbuf::LoadFailure>(loaded));
        const auto& failure = std::get<textbuf::LoadFailure>(loaded);
        ASSERT_TRUE(std::holds_alternative<textbuf::InvalidUtf8>(failure));
        EXPECT_EQ(std::get<textbuf::InvalidUtf8>(failure).valid_up_to,
                  base::utf8::valid_prefix(bytes))
            << shape_name(shape) << " pad " << pad;
      }
    }
  }
}

// Random texts with one fault somewhere: the place must be the codec's, whatever the shape.
TEST(Text, LoadFindsRandomFaults) {
  const test_support::TempDir dir;
  std::mt19937 rng(99);
  const std::string faults[] = {"\x80", "\xFF", "\xE2\x82", "\xF0\x9F\x98", "\xC0\xAF"};
  for (int round = 0; round < 200; ++round) {
    std::string bytes = random_text(rng, 3000);
    bytes.insert(random_boundary(rng, bytes), faults[rng() % std::size(faults)]);
    const Shape& shape = shapes[rng() % std::size(shapes)];
    const Fd file(open(dir.write("bad", bytes).c_str(), O_RDONLY));
    const auto loaded = Text::load(file.fd, shape);
    ASSERT_TRUE(std::holds_alternative<textbuf::LoadFailure>(loaded));
    EXPECT_EQ(std::get<textbuf::InvalidUtf8>(std::get<textbuf::LoadFailure>(loaded)).valid_up_to,
              base::utf8::valid_prefix(bytes))
        << shape_name(shape) << " round " << round;
  }
}

// A file that changes while it is read is read again; one that never stops changing fails.
TEST(Text, LoadReadsAgainWhenTheFileChanges) {
  const test_support::TempDir dir;
  const auto path = dir.write("moving", "first version\n");
  const Fd file(open(path.c_str(), O_RDONLY));
  const auto rewrite = [&](int attempt) {
    if (attempt < 2) {
      dir.write("moving", "version " + std::to_string(attempt + 2) + ", a little longer\n");
    }
  };
  const auto loaded = Access::load(file.fd, {7, 5}, rewrite);
  ASSERT_TRUE(std::holds_alternative<Text>(loaded));
  EXPECT_EQ(std::get<Text>(loaded).to_string(), "version 3, a little longer\n");

  int grown = 0;
  const auto forever = [&](int) { dir.write("moving", std::string(++grown, 'x')); };
  const auto failed = Access::load(file.fd, {}, forever);
  ASSERT_TRUE(std::holds_alternative<textbuf::LoadFailure>(failed));
  EXPECT_EQ(std::get<textbuf::ReadFailure>(std::get<textbuf::LoadFailure>(failed)).error, EAGAIN);
}

TEST(Text, WriteRoundTrip) {
  const test_support::TempDir dir;
  std::mt19937 rng(7);
  for (const Shape& shape : shapes) {
    std::string s = random_text(rng, 5000);
    Text t(s, shape);
    for (int i = 0; i < 300; ++i) {
      const Range r = random_range(rng, s);
      const std::string with = random_text(rng, 5);
      t.replace(r, with);
      s.replace(r.begin, r.size(), with);
    }
    const auto path = dir.path() / "written";
    {
      const Fd file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
      EXPECT_EQ(textbuf::write(file.fd, t), std::nullopt);
    }
    EXPECT_EQ(test_support::read_file(path), s) << shape_name(shape);
  }
  EXPECT_EQ(textbuf::write(-1, Text("x")), EBADF);
}

}  // namespace
