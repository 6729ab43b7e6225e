#include "oxel_core/carets.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/bytes.h"
#include "base/utf8.h"
#include "oxel_core/edits.h"
#include "textbuf/text.h"

namespace oxel_core::carets {
namespace {

using base::bytes::line_end;
using base::bytes::line_start;
using base::utf8::count_chars;

using base::utf8::is_continuation;

// Where position `x` ends up when the characters [a, b) are replaced by `inserted` characters;
// a position inside the replaced stretch goes to its start.
std::size_t across(std::size_t x, std::size_t a, std::size_t b, std::size_t inserted) {
  if (x >= b) {
    return x - (b - a) + inserted;
  }
  return x > a ? a : x;
}

// Like `across` for a position already in place when an extra caret's replacement is made:
// one at the replacement's start stays before the inserted text.
std::size_t behind(std::size_t x, std::size_t a, std::size_t b, std::size_t inserted) {
  return x > a ? across(x, a, b, inserted) : x;
}

// Position `x` moved by `shift` and clamped to [0, length].
std::size_t shifted(std::size_t x, std::ptrdiff_t shift, std::size_t length) {
  if (shift < 0) {
    const auto back = static_cast<std::size_t>(-shift);
    return x < back ? 0 : std::min(x - back, length);
  }
  return x >= length ? length : std::min(x + static_cast<std::size_t>(shift), length);
}

// Byte offset in `text` that lies `chars` characters before its end.
std::size_t back_chars(std::string_view text, std::size_t chars) {
  std::size_t byte = text.size();
  for (; chars > 0 && byte > 0; --chars) {
    --byte;
    while (byte > 0 && is_continuation(text[byte])) {
      --byte;
    }
  }
  return byte;
}

// Builds the edited text in one pass while replacements arrive in ascending order. A
// replacement may reach back into text already written (carets closer together than the
// removal), so the written part stays editable at its end.
class Splicer {
 public:
  explicit Splicer(std::string_view source) : source_(source), length_(count_chars(source)) {
    out_.reserve(source.size());
  }

  // Characters in the text as edited so far.
  std::size_t length() const { return length_; }

  // Replaces the characters [a, b) of the text as edited so far; a <= b <= length().
  // A replacement may start inside the text already written but never ends there: with the
  // carets ascending, each removal ends at or after the end of the previous insertion.
  void replace(std::size_t a, std::size_t b, std::string_view inserted,
               std::size_t inserted_chars) {
    assert(b >= written_);
    if (a >= written_) {
      copy(a - written_);
      skip(b - a);
    } else {
      out_.resize(back_chars(out_, written_ - a));
      skip(b > written_ ? b - written_ : 0);
      written_ = a;
    }
    out_.append(inserted);
    written_ += inserted_chars;
    length_ = length_ - (b - a) + inserted_chars;
  }

  std::string finish() {
    out_.append(source_.substr(read_));
    return std::move(out_);
  }

 private:
  void copy(std::size_t chars) {
    const std::size_t bytes = base::utf8::byte_of_char(source_.substr(read_), chars);
    out_.append(source_.substr(read_, bytes));
    read_ += bytes;
    written_ += chars;
  }

  void skip(std::size_t chars) { read_ += base::utf8::byte_of_char(source_.substr(read_), chars); }

  std::string_view source_;
  std::size_t read_ = 0;  // Bytes of the source consumed.
  std::string out_;
  std::size_t written_ = 0;  // Characters in out_.
  std::size_t length_;
};

// Extra carets already edited, as runs of equal positions, so that moving them back across a
// later overlapping replacement costs one step per distinct position.
struct Run {
  std::size_t position;
  std::size_t count;
};

// Moves the edited carets across the replacement of [a, b); only those after `a` can move,
// and as `behind` keeps order, the runs stay sorted.
void mend(std::vector<Run>& runs, std::size_t a, std::size_t b, std::size_t inserted) {
  std::size_t first = runs.size();
  while (first > 0 && runs[first - 1].position > a) {
    --first;
  }
  std::size_t kept = first;
  for (std::size_t i = first; i < runs.size(); ++i) {
    const std::size_t position = behind(runs[i].position, a, b, inserted);
    if (kept > 0 && runs[kept - 1].position == position) {
      runs[kept - 1].count += runs[i].count;
    } else {
      runs[kept++] = {position, runs[i].count};
    }
  }
  runs.resize(kept);
}

void push(std::vector<Run>& runs, std::size_t position) {
  if (!runs.empty() && runs.back().position == position) {
    ++runs.back().count;
  } else {
    runs.push_back({position, 1});
  }
}

// Characters of the line [start, end) of `text`, without a carriage return that stands before
// the line feed ending it: a caret placed by column never lands between the two.
std::size_t line_length(std::string_view text, std::size_t start, std::size_t end) {
  if (end < text.size() && end > start && text[end - 1] == '\r') {
    --end;
  }
  return count_chars(text.substr(start, end - start));
}

// Steps in `text`: characters, a carriage return and the line feed after it counting as one.
std::size_t count_steps(std::string_view text) {
  std::size_t steps = count_chars(text);
  for (std::size_t feed = text.find("\r\n"); feed != std::string_view::npos;
       feed = text.find("\r\n", feed + 2)) {
    --steps;
  }
  return steps;
}

// The characters `steps` steps take from byte `byte` backwards or forwards.
std::size_t step_chars(std::string_view text, std::size_t byte, std::size_t steps, bool forward) {
  std::size_t chars = 0;
  for (; steps > 0; --steps) {
    if (forward ? byte >= text.size() : byte == 0) {
      break;
    }
    const bool pair =
        forward ? text.substr(byte, 2) == "\r\n" : byte >= 2 && text.substr(byte - 2, 2) == "\r\n";
    if (pair) {
      byte = forward ? byte + 2 : byte - 2;
      chars += 2;
      continue;
    }
    if (forward) {
      ++byte;
      while (byte < text.size() && is_continuation(text[byte])) {
        ++byte;
      }
    } else {
      byte = back_chars(text.substr(0, byte), 1);
    }
    ++chars;
  }
  return chars;
}

// Characters removed before and after one caret.
struct Sides {
  std::size_t before;
  std::size_t after;
};

// For each caret (ascending), the characters that `before` and `after` steps take around it.
std::vector<Sides> sides_by_steps(std::string_view text, const std::vector<std::size_t>& carets,
                                  std::size_t before, std::size_t after) {
  std::vector<Sides> sides;
  sides.reserve(carets.size());
  std::size_t position = 0;
  std::size_t byte = 0;
  for (const std::size_t x : carets) {
    const std::size_t bytes = base::utf8::byte_of_char(text.substr(byte), x - position);
    byte += bytes;
    position = x;
    sides.push_back({step_chars(text, byte, before, false), step_chars(text, byte, after, true)});
  }
  return sides;
}

}  // namespace

std::optional<textbuf::CharEdit> taken(std::string_view before, std::string_view after) {
  const auto [begin, old_end, new_end] = edits::changed_bytes(before, after);
  if (begin == old_end && begin == new_end) {
    return std::nullopt;
  }
  return textbuf::CharEdit{count_chars(before.substr(0, begin)),
                           count_chars(before.substr(begin, old_end - begin)),
                           std::string(after.substr(begin, new_end - begin))};
}

namespace {

// What each extra caret repeats: `inserted` (of `inserted_chars` characters) in place of
// `before` characters before it and `after` after it, or, when `steps` is set, of as many
// steps before and after it.
struct Repeat {
  std::string_view inserted;
  std::size_t inserted_chars = 0;
  std::size_t before = 0;
  std::size_t after = 0;
  std::optional<std::pair<std::size_t, std::size_t>> steps;
};

// The repeat of the field's edit: the removal keeps its sides around the primary caret.
Repeat repeat_of(const textbuf::CharEdit& edit, std::size_t old_caret,
                 std::optional<std::string_view> removed) {
  Repeat repeat{edit.inserted, count_chars(edit.inserted), 0, 0, std::nullopt};
  repeat.before = std::min(edit.removed, old_caret > edit.start ? old_caret - edit.start : 0);
  repeat.after = edit.removed - repeat.before;
  if (removed && count_chars(*removed) == edit.removed) {
    const std::size_t split = base::utf8::byte_of_char(*removed, repeat.before);
    repeat.steps = {count_steps(removed->substr(0, split)), count_steps(removed->substr(split))};
  }
  return repeat;
}

// Carets of the text before the field's edit moved across it, ascending.
void move_across(const textbuf::CharEdit& edit, std::vector<std::size_t>& carets) {
  const std::size_t inserted = count_chars(edit.inserted);
  for (std::size_t& x : carets) {
    x = across(x, edit.start, edit.start + edit.removed, inserted);
  }
  std::sort(carets.begin(), carets.end());
}

// Makes the repeat at every caret of `carets` (ascending, in `text`) and returns where the
// primary caret `caret` went; `carets` become the edited carets.
std::size_t repeat_at(std::string& text, const Repeat& repeat, std::size_t caret,
                      std::vector<std::size_t>& carets) {
  const std::size_t inserted = repeat.inserted_chars;
  std::vector<Sides> sides;
  if (repeat.steps) {
    // Each caret is measured in the text as the field left it; positions past the end count as
    // the end.
    const std::size_t length = count_chars(text);
    std::vector<std::size_t> clamped(carets);
    for (std::size_t& x : clamped) {
      x = std::min(x, length);
    }
    sides = sides_by_steps(text, clamped, repeat.steps->first, repeat.steps->second);
  }
  Splicer splicer(text);
  std::vector<Run> runs;
  std::ptrdiff_t shift = 0;
  for (std::size_t i = 0; i < carets.size(); ++i) {
    const std::size_t y = shifted(carets[i], shift, splicer.length());
    const Sides side = sides.empty() ? Sides{repeat.before, repeat.after} : sides[i];
    const std::size_t a = y - std::min(y, side.before);
    const std::size_t b = std::min(y + side.after, splicer.length());
    splicer.replace(a, b, repeat.inserted, inserted);
    // The shift counts what was really removed: near the ends of the text less may go.
    shift += static_cast<std::ptrdiff_t>(inserted) - static_cast<std::ptrdiff_t>(b - a);
    mend(runs, a, b, inserted);
    push(runs, a + inserted);
    caret = behind(caret, a, b, inserted);
  }
  text = splicer.finish();
  carets.clear();
  for (const Run& run : runs) {
    carets.insert(carets.end(), run.count, run.position);
  }
  return caret;
}

}  // namespace

std::size_t spread(std::string& text, const textbuf::CharEdit& edit, std::size_t old_caret,
                   std::size_t caret, std::vector<std::size_t>& carets,
                   std::optional<std::string_view> removed) {
  if (carets.empty()) {
    return caret;
  }
  move_across(edit, carets);
  return repeat_at(text, repeat_of(edit, old_caret, removed), caret, carets);
}

namespace {

// Extra carets whose repeats may touch, with the characters of the rope around them that the
// repeats can read: each step takes at most two characters (a carriage return and line feed).
struct Cluster {
  std::size_t first = 0;  // index of its first caret
  std::size_t end = 0;    // after its last
  std::size_t from = 0;   // characters [from, to) of the rope
  std::size_t to = 0;
};

// Groups the carets (ascending) so that no repeat reads across a group's window. A caret is
// moved by the repeats before it as a whole (by what they added and removed, wherever that
// was), so its repeat may reach that much further into the rope on either side: the window of
// each caret allows for it, and groups whose windows meet are one.
std::vector<Cluster> clusters_of(const std::vector<std::size_t>& carets, const Repeat& repeat,
                                 std::size_t length) {
  const std::size_t before = repeat.steps ? 2 * repeat.steps->first : repeat.before;
  const std::size_t after = repeat.steps ? 2 * repeat.steps->second : repeat.after;
  const std::size_t moves = before + after + repeat.inserted_chars;
  // Two more characters each side let a step see a line break cut by the window.
  const std::size_t pad = 2;
  std::vector<Cluster> out;
  for (std::size_t i = 0; i < carets.size(); ++i) {
    const std::size_t x = std::min(carets[i], length);
    const std::size_t drift = moves * i;
    out.push_back({i, i + 1, x - std::min(x, before + pad + drift),
                   std::min(length, x + after + pad + drift)});
    while (out.size() >= 2 && out.back().from <= out[out.size() - 2].to) {
      const Cluster last = out.back();
      out.pop_back();
      out.back().end = last.end;
      out.back().from = std::min(out.back().from, last.from);
      out.back().to = std::max(out.back().to, last.to);
    }
  }
  return out;
}

}  // namespace

edits::EditList spread(const textbuf::Text& text, const textbuf::CharEdit& edit,
                       std::size_t old_caret, std::size_t caret, std::vector<std::size_t>& carets,
                       std::optional<std::string_view> removed) {
  edits::EditList out{{}, caret};
  if (carets.empty()) {
    return out;
  }
  move_across(edit, carets);
  const Repeat repeat = repeat_of(edit, old_caret, removed);
  const std::size_t length = text.chars();
  std::vector<std::size_t> moved;
  std::ptrdiff_t delta = 0;  // characters the clusters so far added
  for (const Cluster& cluster : clusters_of(carets, repeat, length)) {
    const textbuf::Range bytes{text.byte_of_char(cluster.from), text.byte_of_char(cluster.to)};
    std::string window = text.to_string(bytes);
    // In the text as edited so far the window starts `delta` characters later.
    const std::size_t start = cluster.from + static_cast<std::size_t>(delta);
    std::vector<std::size_t> local;
    // A caret past the end stays past it: the repeat clamps it after moving it, as the string
    // form does, and a window holding one reaches the end.
    for (std::size_t i = cluster.first; i < cluster.end; ++i) {
      local.push_back(carets[i] - cluster.from);
    }
    const std::size_t end = start + (cluster.to - cluster.from);
    const bool inside = out.caret > start && out.caret <= end;
    const std::size_t primary = repeat_at(window, repeat, inside ? out.caret - start : 0, local);
    const std::ptrdiff_t added = static_cast<std::ptrdiff_t>(count_chars(window)) -
                                 static_cast<std::ptrdiff_t>(cluster.to - cluster.from);
    if (inside) {
      out.caret = primary + start;
    } else if (out.caret > end) {
      out.caret = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(out.caret) + added);
    }
    for (const std::size_t x : local) {
      moved.push_back(x + start);
    }
    out.edits.push_back({bytes.begin, bytes.size(), std::move(window)});
    delta += added;
  }
  carets = std::move(moved);
  return out;
}

bool add_below(std::string_view text, std::size_t primary, std::vector<std::size_t>& carets) {
  const std::size_t lowest =
      std::max(primary, carets.empty() ? primary : *std::max_element(carets.begin(), carets.end()));
  const std::size_t lowest_byte = base::utf8::byte_of_char(text, lowest);
  const std::size_t end = line_end(text, lowest_byte);
  if (end == text.size()) {
    return false;
  }
  const std::size_t start = line_start(text, lowest_byte);
  const std::size_t column = count_chars(text.substr(start, lowest_byte - start));
  const std::size_t next = end + 1;
  const std::size_t next_length = line_length(text, next, line_end(text, next));
  // The lowest caret lies before a line feed, so it is inside the text.
  add_caret(carets, lowest + count_chars(text.substr(lowest_byte, next - lowest_byte)) +
                        std::min(column, next_length));
  return true;
}

bool add_above(std::string_view text, std::size_t primary, std::vector<std::size_t>& carets) {
  const std::size_t topmost =
      std::min(primary, carets.empty() ? primary : *std::min_element(carets.begin(), carets.end()));
  const std::size_t topmost_byte = base::utf8::byte_of_char(text, topmost);
  const std::size_t start = line_start(text, topmost_byte);
  if (start == 0) {
    return false;
  }
  const std::size_t column = count_chars(text.substr(start, topmost_byte - start));
  const std::size_t topmost_char = topmost_byte == text.size() ? count_chars(text) : topmost;
  const std::size_t previous = line_start(text, start - 1);
  const std::size_t previous_full = count_chars(text.substr(previous, start - 1 - previous));
  const std::size_t previous_char = topmost_char - column - 1 - previous_full;
  add_caret(carets, previous_char + std::min(column, line_length(text, previous, start - 1)));
  return true;
}

namespace {

// The string form run on lines [first, last] of `text` alone, for the one caret `from`: the
// caret it adds, in characters of the whole text, if any.
std::optional<std::size_t> add_in_lines(const textbuf::Text& text, std::size_t from,
                                        std::size_t first, std::size_t last, bool below) {
  const std::size_t begin = text.line_start(first);
  // The last line's line feed comes too: a carriage return before it belongs to the break.
  const std::size_t end = text.line_end(last);
  const std::string window = text.to_string({begin, end < text.size() ? end + 1 : end});
  const std::size_t offset = text.char_of_byte(begin);
  std::vector<std::size_t> added;
  const std::size_t local = from - std::min(from, offset);
  if (!(below ? add_below(window, local, added) : add_above(window, local, added))) {
    return std::nullopt;
  }
  return offset + added.front();
}

}  // namespace

bool add_below(const textbuf::Text& text, std::size_t primary, std::vector<std::size_t>& carets) {
  const std::size_t lowest =
      std::max(primary, carets.empty() ? primary : *std::max_element(carets.begin(), carets.end()));
  const std::size_t line = text.line_of_byte(text.byte_of_char(lowest));
  if (line + 1 >= text.lines()) {
    return false;
  }
  const auto added = add_in_lines(text, lowest, line, line + 1, true);
  if (added) {
    add_caret(carets, *added);
  }
  return added.has_value();
}

bool add_above(const textbuf::Text& text, std::size_t primary, std::vector<std::size_t>& carets) {
  const std::size_t topmost =
      std::min(primary, carets.empty() ? primary : *std::min_element(carets.begin(), carets.end()));
  const std::size_t line = text.line_of_byte(text.byte_of_char(topmost));
  if (line == 0) {
    return false;
  }
  const auto added = add_in_lines(text, topmost, line - 1, line, false);
  if (added) {
    add_caret(carets, *added);
  }
  return added.has_value();
}

void add_caret(std::vector<std::size_t>& carets, std::size_t position) {
  carets.push_back(position);
  std::sort(carets.begin(), carets.end());
  carets.erase(std::unique(carets.begin(), carets.end()), carets.end());
}

}  // namespace oxel_core::carets
