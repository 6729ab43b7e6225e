#include "oxel_core/carets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "test_support/marked_text.h"
#include "test_support/ropes.h"
#include "textbuf/edit.h"
#include "textbuf/text.h"

namespace {

using textbuf::CharEdit;

std::u32string to_u32(std::string_view text) {
  std::u32string out;
  // `decode` advances `byte` itself, so the loop has no step of its own.
  for (std::size_t byte = 0; byte < text.size();) {
    out.push_back(base::utf8::decode(text, byte));
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t c : text) {
    base::utf8::append(out, c);
  }
  return out;
}

// A text with the primary caret written as `|`, the anchor of its selection as `~` and each
// extra caret as `^`.
struct Marked {
  std::string text;
  std::size_t caret = 0;
  // Equal to `caret` when nothing is selected; it may lie on either side of the caret.
  std::size_t anchor = 0;
  std::vector<std::size_t> carets;
};

Marked parse(std::string_view marked) {
  test_support::MarkedText parsed =
      test_support::parse_marked(marked, {.caret = '|', .anchor = '~', .extra = '^'});
  return {std::move(parsed.text), parsed.caret, parsed.anchor, std::move(parsed.extra)};
}

std::string render(std::string_view text, std::size_t caret,
                   const std::vector<std::size_t>& carets) {
  const std::u32string chars = to_u32(text);
  std::string out;
  // The loop runs one past the last character so that carets at the end are written too. At a
  // shared position the primary caret comes first, and duplicates each get a mark, as in "|^^". A
  // position beyond the end leaves no mark.
  for (std::size_t position = 0; position <= chars.size(); ++position) {
    if (position == caret) {
      out += '|';
    }
    out.append(std::count(carets.begin(), carets.end(), position), '^');
    if (position < chars.size()) {
      base::utf8::append(out, chars[position]);
    }
  }
  return out;
}

std::string applied(std::string_view text, const CharEdit& edit) {
  const std::u32string chars = to_u32(text);
  return to_utf8(chars.substr(0, edit.start)) + edit.inserted +
         to_utf8(chars.substr(edit.start + edit.removed));
}

// ---- taken ----

struct TakenCase {
  const char* before;
  const char* after;
  CharEdit expected;
};

TEST(Taken, Table) {
  // Where repeated characters allow several answers, the common beginning is taken first. From
  // "aa" to "aaa" it covers both characters, so the new one counts as inserted at 2 and not at 0.
  const TakenCase cases[] = {
      {"abc", "abxc", {2, 0, "x"}},
      {"abc", "ac", {1, 1, ""}},
      {"aa", "aaa", {2, 0, "a"}},
      {"", "xyz", {0, 0, "xyz"}},
      {"xyz", "", {0, 3, ""}},
      {"abab", "ab", {2, 2, ""}},
      {"aé€b", "aé😀b", {2, 1, "😀"}},
      // Same lead byte, different continuation byte: the prefix stops before the character.
      {"é", "è", {0, 1, "è"}},
      // Same continuation byte, different lead byte: the suffix stops after the character.
      {"xé", "xũ", {1, 1, "ũ"}},
      {"hello world", "hello brave world", {6, 0, "brave "}},
  };
  for (const TakenCase& c : cases) {
    const auto edit = oxel_core::carets::taken(c.before, c.after);
    ASSERT_TRUE(edit.has_value()) << c.before << " -> " << c.after;
    EXPECT_EQ(edit->start, c.expected.start) << c.before << " -> " << c.after;
    EXPECT_EQ(edit->removed, c.expected.removed) << c.before << " -> " << c.after;
    EXPECT_EQ(edit->inserted, c.expected.inserted) << c.before << " -> " << c.after;
  }
  // Equal texts give no edit at all rather than an empty one.
  EXPECT_FALSE(oxel_core::carets::taken("", "").has_value());
  EXPECT_FALSE(oxel_core::carets::taken("same é", "same é").has_value());
}

std::optional<CharEdit> naive_taken(std::string_view before, std::string_view after) {
  if (before == after) return std::nullopt;
  const std::u32string b = to_u32(before);
  const std::u32string a = to_u32(after);
  std::size_t i = 0;
  while (i < b.size() && i < a.size() && b[i] == a[i]) ++i;
  std::size_t k = 0;
  while (!b.empty() && k < b.size() && k < a.size() && b[b.size() - 1 - k] == a[a.size() - 1 - k])
    ++k;
  k = std::min(k, std::min(b.size(), a.size()) - i);
  return CharEdit{i, b.size() - i - k, to_utf8(a.substr(i, a.size() - k - i))};
}

std::string random_text(std::mt19937& rng, std::size_t max_pieces) {
  // The pieces are chosen to collide. Repeated letters make beginnings and ends ambiguous, while é
  // and è share their lead byte and é and ũ their continuation byte, so a comparison by bytes can
  // stop inside a character.
  static const std::vector<std::string> pieces = {"a", "b", "a", "\n", " ",          "é",
                                                  "è", "ũ", "€", "😀",  "abcdefghij", "x"};
  std::string out;
  const std::size_t n = std::uniform_int_distribution<std::size_t>(0, max_pieces)(rng);
  for (std::size_t i = 0; i < n; ++i) {
    out += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
  }
  return out;
}

// `text` with up to three random stretches replaced by random text.
std::string random_change(std::mt19937& rng, std::string_view text) {
  std::u32string chars = to_u32(text);
  // Zero changes are possible, which also exercises the case without an edit.
  const int changes = std::uniform_int_distribution<int>(0, 3)(rng);
  for (int i = 0; i < changes; ++i) {
    // Drawn from the current length, because earlier rounds may have changed it. Working on
    // characters keeps a change from splitting a UTF-8 sequence.
    const std::size_t start = std::uniform_int_distribution<std::size_t>(0, chars.size())(rng);
    const std::size_t removed = std::uniform_int_distribution<std::size_t>(
        0, std::min<std::size_t>(4, chars.size() - start))(rng);
    chars.replace(start, removed, to_u32(random_text(rng, 2)));
  }
  return to_utf8(chars);
}

TEST(Taken, RandomAgainstCharacterVector) {
  std::mt19937 rng(7001);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    // Every tenth text may have up to 60 pieces instead of 12.
    const std::string before = random_text(rng, iteration % 10 == 0 ? 60 : 12);
    const std::string after = random_change(rng, before);
    const auto edit = oxel_core::carets::taken(before, after);
    const auto expected = naive_taken(before, after);
    ASSERT_EQ(edit.has_value(), expected.has_value()) << before << " -> " << after;
    if (!edit) continue;
    EXPECT_EQ(edit->start, expected->start) << before << " -> " << after;
    EXPECT_EQ(edit->removed, expected->removed) << before << " -> " << after;
    EXPECT_EQ(edit->inserted, expected->inserted) << before << " -> " << after;
    // This check does not depend on the slow version: applying the edit must reproduce the changed
    // text.
    EXPECT_EQ(applied(before, *edit), after);
  }
}

// ---- spread ----

enum class Key { Type, Backspace, Delete };

// The text and primary caret after the key, before anything happens at the extra carets.
struct Field {
  std::string text;
  std::size_t caret;
};

// What the text field does with a key at its caret and selection.
Field press(const Marked& in, Key key, std::string_view typed) {
  std::u32string chars = to_u32(in.text);
  std::size_t lo = std::min({in.caret, in.anchor, chars.size()});
  std::size_t hi = std::min(std::max(in.caret, in.anchor), chars.size());
  // Without a selection, Backspace and Delete widen the empty range by one character, if there is
  // one on that side. With a selection the range stays as it is, so both keys remove exactly the
  // selection.
  if (lo == hi && key == Key::Backspace && lo > 0) --lo;
  if (lo == hi && key == Key::Delete && hi < chars.size()) ++hi;
  const std::u32string inserted = key == Key::Type ? to_u32(typed) : std::u32string();
  chars.replace(lo, hi - lo, inserted);
  // The caret ends up after the inserted text, or where the removed range began when nothing was
  // inserted.
  return {to_utf8(chars), lo + inserted.size()};
}

struct SpreadCase {
  const char* marked;
  Key key;
  const char* typed;
  const char* expected;
};

TEST(Spread, Table) {
  // Which side loses characters depends on the caret's end of the selection. In "ab~cd|ef^gh" the
  // two selected characters lie before the caret, so the extra caret loses "ef" before it; in
  // "ab|cd~ef^gh" they lie after, so it loses "gh".
  const SpreadCase cases[] = {
      {"a|\nbbb^\nz", Key::Type, "x", "ax|\nbbbx^\nz"},
      {"x|y^", Key::Type, "12", "x12|y12^"},
      {"a^bc|d", Key::Type, "x", "ax^bcx|d"},
      {"ab|^c", Key::Type, "x", "abx|x^c"},
      {"a|a^", Key::Type, "a", "aa|aa^"},
      // Carets one apart meet; both stay, and the next Backspace removes one character each.
      {"abc|def^g^h", Key::Backspace, "", "ab|de^^h"},
      {"ab|de^^h", Key::Backspace, "", "a|^^h"},
      {"a|bc^d", Key::Delete, "", "a|c^"},
      {"|ab^", Key::Delete, "", "|b^"},
      // Typing over a selection removes as many characters on the same side of each caret.
      {"ab~cd|ef^gh", Key::Type, "X", "abX|X^gh"},
      {"ab|cd~ef^gh", Key::Type, "X", "abX|efX^"},
      {"a~bc^d|e", Key::Type, "X", "X^X|e"},
      // Nothing is removed before a caret at the start, and nothing shifts for it.
      {"^ab|c", Key::Backspace, "", "^a|c"},
      {"^ab\n|cd\n^ef", Key::Backspace, "", "^ab|cd^ef"},
  };
  for (const SpreadCase& c : cases) {
    Marked in = parse(c.marked);
    Field field = press(in, c.key, c.typed);
    const auto edit = oxel_core::carets::taken(in.text, field.text);
    ASSERT_TRUE(edit.has_value()) << c.marked;
    // `spread` needs the primary caret from before and after the key. It changes the text and the
    // extra carets in place and returns the new primary caret, so the text must already contain
    // the field's own edit.
    const std::size_t caret =
        oxel_core::carets::spread(field.text, *edit, in.caret, field.caret, in.carets);
    EXPECT_EQ(render(field.text, caret, in.carets), c.expected) << c.marked;
  }
}

TEST(Spread, CaretPastTheEndIsEditedAtTheEnd) {
  std::string text = "axbcde";
  // The caret at 100 counts as 6, the length of the text, so the insertion there leaves it at 7.
  std::vector<std::size_t> carets = {100};
  EXPECT_EQ(oxel_core::carets::spread(text, {1, 0, "x"}, 1, 2, carets), 2u);
  EXPECT_EQ(text, "axbcdex");
  EXPECT_EQ(carets, std::vector<std::size_t>{7});

  text = "bcde";
  carets = {100};
  // The caret moved from 1 to 0, so the removed character lay before it. The extra caret therefore
  // loses the last character, "e", and ends at 3.
  EXPECT_EQ(oxel_core::carets::spread(text, {0, 1, ""}, 1, 0, carets), 0u);
  EXPECT_EQ(text, "bcd");
  EXPECT_EQ(carets, std::vector<std::size_t>{3});
}

struct RandomEdit {
  Marked in;
  Field field;
  CharEdit edit;
};

// A field edit at a random caret or selection of a random text; nothing when it changed nothing.
std::optional<RandomEdit> random_edit(std::mt19937& rng, std::size_t length = 12) {
  Marked in;
  in.text = random_text(rng, length);
  const std::size_t n = base::utf8::count_chars(in.text);
  std::uniform_int_distribution<std::size_t> position(0, n);
  in.caret = position(rng);
  in.anchor = rng() % 3 == 0 ? position(rng) : in.caret;
  const Key key = static_cast<Key>(rng() % 3);
  Field field = press(in, key, random_text(rng, 2));
  const auto edit = oxel_core::carets::taken(in.text, field.text);
  if (!edit) return std::nullopt;
  return RandomEdit{in, field, *edit};
}

// Where a position goes when the characters [a, b) are replaced by `inserted` characters; one
// inside the stretch goes to its start. `at_start_moves` says whether one at `a` moves past an
// insertion: the field's own edit moves the carets there, an extra caret's edit does not.
std::size_t across(std::size_t x, std::size_t a, std::size_t b, std::size_t inserted,
                   bool at_start_moves) {
  if (x < a || (x == a && !at_start_moves)) return x;
  // When [2, 4) is replaced by one character, position 6 becomes 6 - 2 + 1 = 5 and position 3
  // becomes 2. For a pure insertion `a` equals `b`, so a position there that may move lands after
  // the inserted text.
  return x >= b ? x - (b - a) + inserted : a;
}

TEST(Spread, WithoutExtraCaretsNothingChanges) {
  std::mt19937 rng(99);
  for (int iteration = 0; iteration < 2000; ++iteration) {
    auto random = random_edit(rng);
    if (!random) continue;
    std::string text = random->field.text;
    std::vector<std::size_t> none;
    // The edit is already in the text, so the primary caret must come back exactly as the field
    // left it.
    EXPECT_EQ(
        oxel_core::carets::spread(text, random->edit, random->in.caret, random->field.caret, none),
        random->field.caret);
    EXPECT_EQ(text, random->field.text);
    EXPECT_TRUE(none.empty());
  }
}

TEST(Spread, OneExtraCaretRepeatsTheEditThereByHand) {
  std::mt19937 rng(1234);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    auto random = random_edit(rng);
    if (!random) continue;
    const CharEdit& edit = random->edit;
    const std::size_t n0 = base::utf8::count_chars(random->in.text);
    const std::size_t extra = std::uniform_int_distribution<std::size_t>(0, n0 + 3)(rng);

    // By hand: the caret follows the field's edit, then the same number of characters go on
    // each side of it and the inserted text goes in.
    std::u32string chars = to_u32(random->field.text);
    const std::u32string inserted = to_u32(edit.inserted);
    const std::size_t o = random->in.caret;
    const std::size_t before = std::min(edit.removed, o > edit.start ? o - edit.start : 0);
    const std::size_t after = edit.removed - before;
    const std::size_t x = std::min(
        across(extra, edit.start, edit.start + edit.removed, inserted.size(), true), chars.size());
    const std::size_t a = x - std::min(x, before);
    const std::size_t b = std::min(x + after, chars.size());
    chars.replace(a, b - a, inserted);
    const std::size_t expected_caret = across(random->field.caret, a, b, inserted.size(), false);

    std::string text = random->field.text;
    std::vector<std::size_t> carets = {extra};
    const std::size_t caret = oxel_core::carets::spread(text, edit, o, random->field.caret, carets);
    ASSERT_EQ(text, to_utf8(chars)) << render(random->in.text, random->in.caret, {extra});
    EXPECT_EQ(carets, std::vector<std::size_t>{a + inserted.size()});
    EXPECT_EQ(caret, expected_caret);
  }
}

// The carets edited one after another on a character vector; a replacement that reaches back
// before carets already edited moves them too.
std::size_t sequential_spread(std::u32string& chars, const CharEdit& edit, std::size_t o,
                              std::size_t k, std::vector<std::size_t>& carets) {
  const std::u32string inserted = to_u32(edit.inserted);
  const std::size_t before = std::min(edit.removed, o > edit.start ? o - edit.start : 0);
  const std::size_t after = edit.removed - before;
  for (auto& x : carets)
    x = across(x, edit.start, edit.start + edit.removed, inserted.size(), true);
  std::sort(carets.begin(), carets.end());
  long long shift = 0;
  for (std::size_t i = 0; i < carets.size(); ++i) {
    const long long shifted = static_cast<long long>(carets[i]) + shift;
    const std::size_t y = std::min<std::size_t>(std::max(shifted, 0LL), chars.size());
    const std::size_t a = y - std::min(y, before);
    const std::size_t b = std::min(y + after, chars.size());
    chars.replace(a, b - a, inserted);
    shift += static_cast<long long>(inserted.size()) - static_cast<long long>(b - a);
    for (std::size_t j = 0; j < i; ++j) carets[j] = across(carets[j], a, b, inserted.size(), false);
    carets[i] = a + inserted.size();
    k = across(k, a, b, inserted.size(), false);
  }
  return k;
}

TEST(Spread, ManyCaretsMatchEditingOneAfterAnother) {
  std::mt19937 rng(555);
  for (int iteration = 0; iteration < 20000; ++iteration) {
    auto random = random_edit(rng);
    if (!random) continue;
    const std::size_t n0 = base::utf8::count_chars(random->in.text);
    std::vector<std::size_t> extras(std::uniform_int_distribution<std::size_t>(1, 6)(rng));
    // Positions are unsorted and may lie up to two past the end of the text.
    for (auto& x : extras) x = std::uniform_int_distribution<std::size_t>(0, n0 + 2)(rng);
    // Duplicates and neighbours make replacements reach back into earlier ones.
    if (rng() % 2 == 0) extras.push_back(extras.front());

    std::u32string chars = to_u32(random->field.text);
    std::vector<std::size_t> expected = extras;
    const std::size_t expected_caret =
        sequential_spread(chars, random->edit, random->in.caret, random->field.caret, expected);

    std::string text = random->field.text;
    std::vector<std::size_t> carets = extras;
    const std::size_t caret = oxel_core::carets::spread(text, random->edit, random->in.caret,
                                                        random->field.caret, carets);
    ASSERT_EQ(text, to_utf8(chars)) << render(random->in.text, random->in.caret, extras);
    // The expected carets come out sorted, so this also requires `spread` to put the unsorted
    // input in order.
    EXPECT_EQ(carets, expected) << render(random->in.text, random->in.caret, extras);
    EXPECT_TRUE(std::is_sorted(carets.begin(), carets.end()));
    EXPECT_EQ(caret, expected_caret);
  }
}

// Over a rope the repeats come as edits that, applied to it, make what the string form makes,
// with the same carets; texts long enough that carets far apart are edited in windows apart.
TEST(Spread, EditsOverARopeMatchTheStringForm) {
  std::mt19937 rng(1803);
  int apart = 0;
  for (int iteration = 0; iteration < 6000; ++iteration) {
    auto random = random_edit(rng, iteration % 2 == 0 ? 12 : 200);
    if (!random) continue;
    const std::size_t n0 = base::utf8::count_chars(random->in.text);
    std::vector<std::size_t> extras(std::uniform_int_distribution<std::size_t>(0, 8)(rng));
    for (auto& x : extras) x = std::uniform_int_distribution<std::size_t>(0, n0 + 2)(rng);
    if (!extras.empty() && rng() % 2 == 0) extras.push_back(extras.front() + rng() % 3);
    const CharEdit& edit = random->edit;
    // The removed text, when given, counts the removal in steps.
    std::optional<std::string> removed;
    if (rng() % 2 == 0) {
      const std::size_t from = base::utf8::byte_of_char(random->in.text, edit.start);
      const std::size_t to = base::utf8::byte_of_char(random->in.text, edit.start + edit.removed);
      removed = random->in.text.substr(from, to - from);
    }
    const auto given = removed ? std::optional<std::string_view>(*removed) : std::nullopt;

    std::string expected_text = random->field.text;
    std::vector<std::size_t> expected = extras;
    const std::size_t expected_caret = oxel_core::carets::spread(
        expected_text, edit, random->in.caret, random->field.caret, expected, given);

    const textbuf::Text text = test_support::broken_rope(
        random->field.text, test_support::tiny_shapes[iteration % 2], rng);
    std::vector<std::size_t> carets = extras;
    const oxel_core::edits::EditList list =
        oxel_core::carets::spread(text, edit, random->in.caret, random->field.caret, carets, given);
    textbuf::Text edited = text;
    textbuf::apply(edited, list.edits);
    const std::string label = render(random->in.text, random->in.caret, extras);
    ASSERT_EQ(edited.to_string(), expected_text) << label;
    EXPECT_EQ(carets, expected) << label;
    EXPECT_EQ(list.caret, expected_caret) << label;
    apart += list.edits.size() > 1 ? 1 : 0;
  }
  // The carets were often far enough apart to be edited in windows of their own.
  EXPECT_GT(apart, 500);
}

// ---- adding carets ----

enum class Add { Below, Above };

struct AddCase {
  const char* marked;
  Add add;
  // Whether a caret was added; where it is false, the expected marks equal the original ones.
  bool added;
  const char* expected;
};

TEST(AddCarets, Table) {
  const AddCase cases[] = {
      {"abcd|ef\nxy", Add::Below, true, "abcd|ef\nxy^"},
      {"ab|c", Add::Above, false, "ab|c"},
      {"ab|c", Add::Below, false, "ab|c"},
      {"|ab\ncd", Add::Above, false, "|ab\ncd"},
      {"|", Add::Below, false, "|"},
      {"a\nbc|", Add::Below, false, "a\nbc|"},
      {"a\nbc|", Add::Above, true, "a^\nbc|"},
      {"abc\n|x", Add::Above, true, "^abc\n|x"},
      {"a|\nb^", Add::Above, false, "a|\nb^"},
      {"a|b\nc^d\nef", Add::Below, true, "a|b\nc^d\ne^f"},
      {"ab\nc^d\ne|f", Add::Above, true, "a^b\nc^d\ne|f"},
      {"ab|\n\ncd", Add::Below, true, "ab|\n^\ncd"},
      {"ab|\n^\ncd", Add::Below, true, "ab|\n^\n^cd"},
      {"x\n\n|y", Add::Above, true, "x\n^\n|y"},
      {"日本|語\nabcd", Add::Below, true, "日本|語\nab^cd"},
      {"ab\n日本語|", Add::Above, true, "ab^\n日本語|"},
      {"a\tb|\nxyz", Add::Below, true, "a\tb|\nxyz^"},
      // A carriage return before a line feed belongs to the line break: no caret lands inside.
      {"abcd|\r\nab\r\nx", Add::Below, true, "abcd|\r\nab^\r\nx"},
      {"ab\r\nabc|d", Add::Above, true, "ab^\r\nabc|d"},
      {"abc|d\r\nab\rx", Add::Below, true, "abc|d\r\nab\r^x"},
  };
  for (const AddCase& c : cases) {
    Marked in = parse(c.marked);
    const bool added = c.add == Add::Below
                           ? oxel_core::carets::add_below(in.text, in.caret, in.carets)
                           : oxel_core::carets::add_above(in.text, in.caret, in.carets);
    EXPECT_EQ(added, c.added) << c.marked;
    EXPECT_EQ(render(in.text, in.caret, in.carets), c.expected) << c.marked;
    // The rope form reads only the two lines and adds the same caret.
    for (const textbuf::Shape& shape : test_support::tiny_shapes) {
      Marked rope_in = parse(c.marked);
      const textbuf::Text rope(rope_in.text, shape);
      const bool rope_added =
          c.add == Add::Below ? oxel_core::carets::add_below(rope, rope_in.caret, rope_in.carets)
                              : oxel_core::carets::add_above(rope, rope_in.caret, rope_in.carets);
      EXPECT_EQ(rope_added, c.added) << c.marked;
      EXPECT_EQ(rope_in.carets, in.carets) << c.marked;
    }
  }
}

TEST(AddCarets, CaretPastTheEndCountsAsTheEnd) {
  std::vector<std::size_t> carets = {100};
  // Position 100 counts as the end, which is on the last line, so there is nothing below it. The
  // stored value stays 100.
  EXPECT_FALSE(oxel_core::carets::add_below("ab\ncd", 0, carets));
  EXPECT_EQ(carets, std::vector<std::size_t>{100});
  carets = {100};
  EXPECT_TRUE(oxel_core::carets::add_above("ab\ncd", 100, carets));
  // The end is column 2 of the second line, so the new caret goes to column 2 of the first, which
  // is position 2. The old caret again keeps its value.
  EXPECT_EQ(carets, (std::vector<std::size_t>{2, 100}));
}

TEST(AddCarets, OverARopeACaretPastTheEndCountsAsTheEnd) {
  const textbuf::Text text("ab\ncd");
  std::vector<std::size_t> carets = {100};
  EXPECT_FALSE(oxel_core::carets::add_below(text, 0, carets));
  EXPECT_EQ(carets, std::vector<std::size_t>{100});
  EXPECT_TRUE(oxel_core::carets::add_above(text, 100, carets));
  EXPECT_EQ(carets, (std::vector<std::size_t>{2, 100}));
}

TEST(AddCarets, AddCaretSortsAndRemovesDuplicates) {
  struct Case {
    std::vector<std::size_t> carets;
    std::size_t position;
    std::vector<std::size_t> expected;
  };
  // Duplicates already in the list are removed as well, not only one caused by the new position:
  // adding 2 to {4, 4} gives {2, 4}.
  const Case cases[] = {
      {{1, 5}, 3, {1, 3, 5}},
      {{1, 5}, 5, {1, 5}},
      {{}, 0, {0}},
      {{4, 4}, 2, {2, 4}},
  };
  for (const Case& c : cases) {
    std::vector<std::size_t> carets = c.carets;
    oxel_core::carets::add_caret(carets, c.position);
    EXPECT_EQ(carets, c.expected);
  }
}

}  // namespace
