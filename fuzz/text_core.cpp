// The text core as a whole: a text and a caret taken from the input, then a sequence of the
// editor's operations, each checked against what must hold whatever the text: positions stay
// inside the text, the text stays valid UTF-8, moves keep the lines and swaps the characters;
// and each operation's edit list over a rope of tiny leaves makes what its string form makes.
//
// The input: two bytes of text length, the text (made valid UTF-8), then operations, each an
// operation byte followed by its parameters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "fuzz_support.h"
#include "oxel_core/carets.h"
#include "oxel_core/completion.h"
#include "oxel_core/edits.h"
#include "oxel_core/lineops.h"
#include "oxel_core/search.h"
#include "oxel_core/wordops.h"
#include "textbuf/edit.h"
#include "textbuf/text.h"

namespace {

using base::utf8::byte_of_char;
using base::utf8::count_chars;
using oxel_core::lineops::SegmentKind;
using woxel_fuzz::check;
using woxel_fuzz::Input;

// Operations stop once the text is this large: repeated replacements can double it each time.
constexpr std::size_t max_text_bytes = 1 << 14;
constexpr std::size_t max_operations = 16;

struct State {
  std::string text;
  std::size_t caret = 0;
};

std::size_t length(const State& state) { return count_chars(state.text); }

// Every operation's result must satisfy this before the next one runs.
void check_state(const State& state) {
  check(base::utf8::is_valid(state.text), "the text is not valid UTF-8");
  check(state.caret <= length(state), "the caret is past the end");
}

// The text as a rope whose runs break every few bytes, so the rope forms stitch everywhere.
textbuf::Text rope_of(std::string_view text) { return textbuf::Text(text, textbuf::Shape{7, 5}); }

std::string applied(std::string_view text, const std::vector<textbuf::ByteEdit>& edits) {
  textbuf::Text rope = rope_of(text);
  textbuf::apply(rope, edits);
  return rope.to_string();
}

std::vector<std::string_view> sorted_lines(std::string_view text) {
  auto lines = oxel_core::lineops::split_lines(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::u32string sorted_characters(std::string_view text) {
  std::u32string chars = woxel_fuzz::characters(text);
  std::sort(chars.begin(), chars.end());
  return chars;
}

// The characters [start, end) of `text` replaced by `inserted`, computed on code points.
std::string replaced(std::string_view text, std::size_t start, std::size_t end,
                     std::string_view inserted) {
  const std::size_t a = byte_of_char(text, start);
  const std::size_t b = byte_of_char(text, end);
  return std::string(text.substr(0, a)).append(inserted).append(text.substr(b));
}

void insert(State& state, Input& in) {
  const std::string s = in.text(16);
  // Carets past the end count as the end.
  const std::size_t caret = state.caret + (in.byte() % 4 == 0 ? in.number(3) : 0);
  const auto edited = oxel_core::edits::insert(state.text, caret, s);
  const std::size_t at = std::min(caret, length(state));
  check(edited.text == replaced(state.text, at, at, s), "insert put the text elsewhere");
  check(edited.caret == at + count_chars(s), "insert left the caret elsewhere");
  state = {edited.text, edited.caret};
}

void indent(State& state, Input& in) {
  const std::size_t width = in.number(8);
  const bool dedent = in.byte() & 1;
  const std::size_t before = length(state);
  const auto edited = dedent ? oxel_core::edits::dedent_line(state.text, state.caret, width)
                             : oxel_core::edits::indent_line(state.text, state.caret, width);
  const std::size_t after = count_chars(edited.text);
  check(dedent ? after <= before && after + width >= before : after == before + width,
        "indent or dedent changed the wrong number of characters");
  const auto list = dedent ? oxel_core::edits::dedent_line(rope_of(state.text), state.caret, width)
                           : oxel_core::edits::indent_line(rope_of(state.text), state.caret, width);
  check(applied(state.text, list.edits) == edited.text && list.caret == edited.caret,
        "indent or dedent over a rope differs");
  state = {edited.text, edited.caret};
}

void newline_indent(State& state) {
  const auto edited = oxel_core::edits::newline_indent(state.text, state.caret);
  check(count_chars(edited.text) > length(state), "newline_indent added nothing");
  const auto list = oxel_core::edits::newline_indent(rope_of(state.text), state.caret);
  check(applied(state.text, list.edits) == edited.text && list.caret == edited.caret,
        "newline_indent over a rope differs");
  state = {edited.text, edited.caret};
}

void move_segment(State& state, Input& in) {
  const auto kind = static_cast<SegmentKind>(in.number(2));
  const bool down = in.byte() & 1;
  const bool selection = in.byte() & 1;
  std::string text;
  if (selection) {
    const std::size_t other = in.number(length(state));
    const auto moved =
        oxel_core::lineops::move_segments(state.text, other, state.caret, kind, down);
    const auto list =
        oxel_core::lineops::move_segments(rope_of(state.text), other, state.caret, kind, down);
    check(moved.has_value() == list.has_value(), "a selection move over a rope differs");
    if (!moved) {
      return;
    }
    check(applied(state.text, list->edits) == moved->text && list->start == moved->start &&
              list->end == moved->end,
          "a selection move over a rope differs");
    check(moved->start <= moved->end && moved->end <= count_chars(moved->text),
          "a moved selection is reversed or past the end");
    text = moved->text;
    state.caret = moved->end;
  } else {
    const auto moved = oxel_core::lineops::move_segment(state.text, state.caret, kind, down);
    const auto list =
        oxel_core::lineops::move_segment(rope_of(state.text), state.caret, kind, down);
    check(moved.has_value() == list.has_value(), "a move over a rope differs");
    if (!moved) {
      return;
    }
    check(applied(state.text, list->edits) == moved->text && list->caret == moved->caret,
          "a move over a rope differs");
    text = moved->text;
    state.caret = moved->caret;
  }
  check(sorted_lines(text) == sorted_lines(state.text), "a move changed the lines");
  state.text = std::move(text);
}

void swap(State& state, Input& in) {
  const bool selection = in.byte() & 1;
  // Positions past the end count as the end.
  const std::size_t anchor = selection ? in.number(length(state) + 2) : state.caret;
  const bool right = in.byte() & 1;
  const auto swapped = oxel_core::wordops::swap(state.text, state.caret, anchor, right);
  const auto list = oxel_core::wordops::swap(rope_of(state.text), state.caret, anchor, right);
  check(swapped.has_value() == list.has_value(), "swap over a rope differs");
  if (!swapped) {
    return;
  }
  check(applied(state.text, list->edits) == swapped->text && list->caret == swapped->caret &&
            list->anchor == swapped->anchor,
        "swap over a rope differs");
  const std::size_t after = count_chars(swapped->text);
  check(swapped->anchor <= after && swapped->caret <= after, "swap left a position past the end");
  check(sorted_characters(swapped->text) == sorted_characters(state.text),
        "swap changed the characters");
  state = {swapped->text, swapped->caret};
}

// The text field edits [a, b) around the primary caret (typing, deleting either way, replacing
// a selection); the extra carets repeat it.
void spread(State& state, Input& in) {
  const std::size_t total = length(state);
  std::vector<std::size_t> carets(in.number(7));
  for (std::size_t& x : carets) {
    x = in.number(total);
  }
  const std::size_t a = state.caret - in.number(std::min<std::size_t>(state.caret, 4));
  const std::size_t b = state.caret + in.number(std::min<std::size_t>(total - state.caret, 4));
  const std::string s = in.text(8);
  std::string text = replaced(state.text, a, b, s);
  const std::size_t field_caret = a + count_chars(s);
  const auto edit = oxel_core::carets::taken(state.text, text);
  if (!edit) {
    check(text == state.text, "taken found no edit between different texts");
    return;
  }
  check(replaced(state.text, edit->start, edit->start + edit->removed, edit->inserted) == text,
        "taken's edit does not give the edited text");
  std::vector<std::size_t> rope_carets = carets;
  const auto list =
      oxel_core::carets::spread(rope_of(text), *edit, state.caret, field_caret, rope_carets);
  const std::string field_text = text;
  const std::size_t caret =
      oxel_core::carets::spread(text, *edit, state.caret, field_caret, carets);
  check(applied(field_text, list.edits) == text && list.caret == caret && rope_carets == carets,
        "spread over a rope differs");
  const std::size_t after = count_chars(text);
  check(std::is_sorted(carets.begin(), carets.end()), "spread left the carets unsorted");
  check(carets.empty() || carets.back() <= after, "spread left a caret past the end");
  state = {text, caret};
}

void replace_all(State& state, Input& in) {
  const std::string pattern = in.text(4);
  const std::string replacement = in.text(4);
  const auto result = oxel_core::search::replace_all(state.text, pattern, replacement);
  check(result.count > 0 || result.text == state.text, "no replacement changed the text");
  check(result.count <= oxel_core::search::find_matches(state.text, pattern).size(),
        "more replacements than matches");
  const textbuf::Text rope = rope_of(state.text);
  const oxel_core::search::Pattern prepared(pattern);
  check(oxel_core::search::find_matches(rope, prepared) ==
            oxel_core::search::find_matches(state.text, pattern),
        "matches over a rope differ");
  const auto edits = oxel_core::search::replace_all(rope, prepared, replacement);
  check(applied(state.text, edits) == result.text && edits.size() == result.count,
        "replace_all over a rope differs");
  state.text = result.text;
  state.caret = std::min(state.caret, length(state));
}

// `words` are counted once per input, at the first completion: the editor too may offer words
// counted before the latest edits, and counting is the costliest step of a run.
void accept(State& state, Input& in, std::optional<oxel_core::completion::WordList>& words) {
  if (!words) {
    words = oxel_core::completion::collect_words(state.text);
  }
  oxel_core::completion::Suggest suggest;
  suggest.refresh(state.text, state.caret, *words);
  if (!suggest.shown || (in.byte() & 1)) {
    suggest.items.assign(in.number(3), std::string());
    for (std::string& item : suggest.items) {
      item = in.text(8);
    }
  }
  suggest.selected = in.number(suggest.items.size());
  const std::string before = state.text;
  oxel_core::completion::Suggest rope_suggest = suggest;
  const auto list = rope_suggest.accept(rope_of(before), state.caret);
  const auto caret = suggest.accept(state.text, state.caret);
  check(list.has_value() == caret.has_value() &&
            (!caret || (applied(before, list->edits) == state.text && list->caret == *caret)),
        "accept over a rope differs");
  if (!caret) {
    check(state.text == before, "a refused accept changed the text");
    return;
  }
  check(*caret <= length(state), "accept left the caret past the end");
  state.caret = *caret;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  State state;
  state.text = base::utf8::lossy(in.take(in.number(0xFFFF)));
  state.caret = in.number(length(state));
  std::optional<oxel_core::completion::WordList> words;
  for (std::size_t i = 0; i < max_operations && !in.empty(); ++i) {
    if (state.text.size() > max_text_bytes) {
      break;
    }
    switch (in.byte() % 9) {
      case 0:
        insert(state, in);
        break;
      case 1:
        indent(state, in);
        break;
      case 2:
        newline_indent(state);
        break;
      case 3:
        move_segment(state, in);
        break;
      case 4:
        swap(state, in);
        break;
      case 5:
        spread(state, in);
        break;
      case 6:
        replace_all(state, in);
        break;
      case 7:
        accept(state, in, words);
        break;
      default:
        state.caret = in.number(length(state));
        break;
    }
    check_state(state);
  }
  return 0;
}
