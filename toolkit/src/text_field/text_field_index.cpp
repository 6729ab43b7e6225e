// The line and wrap indexes of the code text field.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "text_field_internal.h"
#include "toolkit/text_field.h"

namespace toolkit::text_field {

void LineIndex::build(std::string_view text) {
  byte_starts_.assign(1, 0);
  char_starts_.assign(1, 0);
  std::size_t chars = 0;
  std::size_t from = 0;
  while (from < text.size()) {
    const void* found = std::memchr(text.data() + from, '\n', text.size() - from);
    if (found == nullptr) {
      break;
    }
    const auto feed = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    chars += utf8::count_chars(text.substr(from, feed + 1 - from));
    from = feed + 1;
    byte_starts_.push_back(from);
    char_starts_.push_back(chars);
  }
  shift_from_ = byte_starts_.size();
  byte_shift_ = char_shift_ = 0;
  bytes_ = text.size();
  chars_ = chars + utf8::count_chars(text.substr(from));
}

void LineIndex::shift_from(std::size_t line) {
  // Lines before the pending shift take it on (negated) or lines after `line` give it up, so
  // the work is the distance between the two edits.
  for (; shift_from_ > line; --shift_from_) {
    byte_starts_[shift_from_ - 1] -= byte_shift_;
    char_starts_[shift_from_ - 1] -= char_shift_;
  }
  for (; shift_from_ < line; ++shift_from_) {
    byte_starts_[shift_from_] += byte_shift_;
    char_starts_[shift_from_] += char_shift_;
  }
}

LineChange LineIndex::apply(std::size_t byte, std::size_t position, std::size_t removed_bytes,
                            std::size_t removed_chars, std::string_view inserted) {
  assert(byte + removed_bytes <= bytes_ && position + removed_chars <= chars_);
  const std::size_t first = line_of_byte(byte);
  const std::size_t last = line_of_byte(byte + removed_bytes);
  std::vector<std::size_t> new_bytes;
  std::vector<std::size_t> new_chars;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < inserted.size(); ++i) {
    chars += utf8::is_continuation(inserted[i]) ? 0 : 1;
    if (inserted[i] == '\n') {
      new_bytes.push_back(byte + i + 1);
      new_chars.push_back(position + chars);
    }
  }
  // The replaced lines and the new ones are stored as they are; the lines after them keep the
  // pending shift, which grows by the edit's.
  shift_from(last + 1);
  const auto from = static_cast<std::ptrdiff_t>(first + 1);
  const auto to = static_cast<std::ptrdiff_t>(last + 1);
  byte_starts_.erase(byte_starts_.begin() + from, byte_starts_.begin() + to);
  char_starts_.erase(char_starts_.begin() + from, char_starts_.begin() + to);
  byte_starts_.insert(byte_starts_.begin() + from, new_bytes.begin(), new_bytes.end());
  char_starts_.insert(char_starts_.begin() + from, new_chars.begin(), new_chars.end());
  shift_from_ = first + 1 + new_bytes.size();
  byte_shift_ += inserted.size() - removed_bytes;
  char_shift_ += chars - removed_chars;
  bytes_ += inserted.size() - removed_bytes;
  chars_ += chars - removed_chars;
  return LineChange{first, last - first + 1, new_bytes.size() + 1};
}

bool operator==(const LineIndex& a, const LineIndex& b) {
  if (a.lines() != b.lines() || a.bytes_ != b.bytes_ || a.chars_ != b.chars_) {
    return false;
  }
  for (std::size_t line = 0; line < a.lines(); ++line) {
    if (a.start_byte(line) != b.start_byte(line) || a.start_char(line) != b.start_char(line)) {
      return false;
    }
  }
  return true;
}

std::size_t LineIndex::end_byte(std::size_t line) const {
  return line + 1 < lines() ? start_byte(line + 1) - 1 : bytes_;
}

std::size_t LineIndex::end_char(std::size_t line) const {
  return line + 1 < lines() ? start_char(line + 1) - 1 : chars_;
}

std::size_t LineIndex::content_end_byte(std::string_view text, std::size_t line) const {
  const std::size_t end = end_byte(line);
  const bool carriage_return =
      line + 1 < lines() && end > start_byte(line) && end <= text.size() && text[end - 1] == '\r';
  return carriage_return ? end - 1 : end;
}

std::size_t LineIndex::content_end_char(std::string_view text, std::size_t line) const {
  return end_char(line) - (end_byte(line) - content_end_byte(text, line));
}

bool LineIndex::splits_break(std::string_view text, std::size_t position) const {
  if (position == 0 || position >= chars_) {
    return false;
  }
  const std::size_t line = line_of_char(position);
  return position == end_char(line) && content_end_char(text, line) + 1 == position;
}

namespace {

// The last line whose start (as `start` gives it; ascending) is at most `value`.
template <typename Start>
std::size_t last_starting_by(std::size_t lines, std::size_t value, Start start) {
  std::size_t low = 1;  // the first line starts at 0
  std::size_t high = lines;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (start(middle) <= value) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low - 1;
}

}  // namespace

std::size_t LineIndex::line_of_byte(std::size_t byte) const {
  return last_starting_by(lines(), byte, [this](std::size_t line) { return start_byte(line); });
}

std::size_t LineIndex::line_of_char(std::size_t position) const {
  return last_starting_by(lines(), position, [this](std::size_t line) { return start_char(line); });
}

int char_columns(char32_t c, int column, const RowMetrics& metrics) {
  if (c == '\t') {
    const int size = std::max(metrics.tab_size, 1);
    return size - column % size;
  }
  // Wide characters start at U+1100 and take at least three bytes, so a line never needs more
  // cells than bytes unless it holds a tab; `row_starts` relies on that.
  if (c < 0x1100 || metrics.glyphs == nullptr) {
    return 1;
  }
  return std::clamp(metrics.glyphs->columns(c), 1, 2);
}

namespace {

bool fits_one_row(std::string_view line, const RowMetrics& metrics) {
  return metrics.wrap_columns <= 0 || line.empty() ||
         (line.size() <= static_cast<std::size_t>(metrics.wrap_columns) &&
          std::memchr(line.data(), '\t', line.size()) == nullptr);
}

int columns_between(std::string_view line, std::size_t from, std::size_t to,
                    const RowMetrics& metrics) {
  int column = 0;
  while (from < to) {
    column += char_columns(utf8::decode(line, from), column, metrics);
  }
  return column;
}

// Walks a line that does not fit one row from the row start `from` and calls `found` with the
// start of every row after it, so that counting rows allocates nothing; stops when `found`
// returns false. A row's breaks depend only on the text from its start.
template <class Found>
void break_rows(std::string_view line, const RowMetrics& metrics, Found found, RowStart from = {}) {
  RowStart row = from;
  // Where the row could break after a blank; none while it is not after the row's start.
  RowStart after_blank = from;
  int column = 0;
  std::size_t byte = from.byte;
  std::size_t offset = from.offset;
  while (byte < line.size()) {
    const auto lead = static_cast<unsigned char>(line[byte]);
    if (lead > ' ' && lead < 0x80 && column < metrics.wrap_columns &&
        (byte + 1 == line.size() || !utf8::is_continuation(line[byte + 1]))) {
      ++column;  // the common case: a printable ASCII character that fits
      ++byte;
      ++offset;
      continue;
    }
    std::size_t next = byte;
    const char32_t c = utf8::decode(line, next);
    const bool blank = c == ' ' || c == '\t';
    const int width = c < 0x80 && !blank ? 1 : char_columns(c, column, metrics);
    const bool overflows = column > 0 && column + width > metrics.wrap_columns;
    if (overflows && blank) {
      // A blank that does not fit hangs at the end of its row rather than start the next one.
      byte = next;
      ++offset;
      if (byte < line.size()) {
        if (!found(row = RowStart{byte, offset})) {
          return;
        }
      }
      column = 0;
    } else if (overflows) {
      if (!found(row = after_blank.byte > row.byte ? after_blank : RowStart{byte, offset})) {
        return;
      }
      column = columns_between(line, row.byte, byte, metrics);
      // The character is measured again at its new column.
    } else {
      column += width;
      byte = next;
      ++offset;
      if (blank) {
        after_blank = RowStart{byte, offset};
      }
    }
  }
}

std::uint32_t row_count(std::string_view line, const RowMetrics& metrics) {
  std::uint32_t rows = 1;
  if (!fits_one_row(line, metrics)) {
    break_rows(line, metrics, [&rows](RowStart) { return ++rows > 0; });
  }
  return rows;
}

}  // namespace

std::vector<RowStart> row_starts(std::string_view line, const RowMetrics& metrics) {
  std::vector<RowStart> rows{RowStart{}};
  if (!fits_one_row(line, metrics)) {
    break_rows(line, metrics, [&rows](RowStart start) {
      rows.push_back(start);
      return true;
    });
  }
  return rows;
}

std::vector<RowStart> rewrap(std::string_view line, const std::vector<RowStart>& old,
                             const LineEdit& edit, const RowMetrics& metrics) {
  if (fits_one_row(line, metrics) || old.empty()) {
    return row_starts(line, metrics);
  }
  // The rows up to three before the one holding the edit end before anything it changed.
  const auto holding = std::upper_bound(old.begin(), old.end(), edit.offset,
                                        [](std::size_t value, const RowStart& start) {
                                          return value < start.offset;
                                        }) -
                       1;
  const auto first = holding - std::min<std::ptrdiff_t>(holding - old.begin(), 3);
  std::vector<RowStart> rows(old.begin(), first + 1);
  // Unsigned arithmetic wraps, so adding the differences as sizes moves either way.
  const std::size_t byte_delta = edit.inserted_bytes - edit.removed_bytes;
  const std::size_t char_delta = edit.inserted_chars - edit.removed_chars;
  const std::size_t new_end = edit.byte + edit.inserted_bytes;
  auto resume = old.end();
  break_rows(
      line, metrics,
      [&](RowStart start) {
        if (start.byte >= new_end) {
          // A row that starts where an old one did, past the edit, breaks as that one did,
          // and so does every row after it.
          const std::size_t old_byte = start.byte - byte_delta;
          const auto same = std::lower_bound(
              holding, old.end(), old_byte,
              [](const RowStart& row, std::size_t value) { return row.byte < value; });
          if (same != old.end() && same->byte == old_byte) {
            resume = same;
            return false;
          }
        }
        rows.push_back(start);
        return true;
      },
      *first);
  for (auto row = resume; row != old.end(); ++row) {
    rows.push_back(RowStart{row->byte + byte_delta, row->offset + char_delta});
  }
  return rows;
}

void WrapIndex::set_rows(std::size_t line, std::uint32_t rows) {
  if (metrics_.wrap_columns <= 0) {
    return;
  }
  const auto [before, rest] = split(root_, line, 0);
  const std::size_t base = gaps(before);
  const auto [old_line, after] = split(rest, line + 1, base);
  const std::size_t old_gaps = gaps(old_line);
  release(old_line);
  const std::uint32_t fresh = rows > 1 ? make(line + 1 - base, rows - 1) : none;
  if (after != none) {
    add_to_first_gap(after, old_gaps - gaps(fresh));
  }
  root_ = join(join(before, fresh), after);
}

void WrapIndex::build(std::string_view text, const LineIndex& lines, const RowMetrics& metrics) {
  metrics_ = metrics;
  lines_ = lines.lines();
  nodes_.clear();
  free_.clear();
  root_ = none;
  if (metrics.wrap_columns > 0) {
    root_ = measure(text, lines, 0, lines_, 0);
  }
}

void WrapIndex::update(std::string_view text, const LineIndex& lines, const LineChange& change) {
  lines_ = lines.lines();
  if (metrics_.wrap_columns <= 0) {
    return;
  }
  const auto [before, rest] = split(root_, change.first, 0);
  const std::size_t base = gaps(before);
  const auto [old_lines, after] = split(rest, change.first + change.old_count, base);
  const std::size_t old_gaps = gaps(old_lines);
  release(old_lines);
  const std::uint32_t new_lines = measure(text, lines, change.first, change.new_count, base);
  if (after != none) {
    // The first later wrapped line counted from the last replaced one; it now counts from the
    // last new one, and every line after the change moved by the difference in lines.
    add_to_first_gap(after, old_gaps + change.new_count - gaps(new_lines) - change.old_count);
  }
  root_ = join(join(before, new_lines), after);
}

std::uint32_t WrapIndex::make(std::size_t gap, std::uint32_t extra) {
  // A xorshift keeps the tree balanced in expectation without a global generator.
  seed_ ^= seed_ << 13U;
  seed_ ^= seed_ >> 17U;
  seed_ ^= seed_ << 5U;
  const Node node{none, none, seed_, extra, gap, gap, extra};
  if (!free_.empty()) {
    const std::uint32_t index = free_.back();
    free_.pop_back();
    nodes_[index] = node;
    return index;
  }
  nodes_.push_back(node);
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

void WrapIndex::release(std::uint32_t tree) {
  if (tree != none) {
    release(nodes_[tree].left);
    release(nodes_[tree].right);
    free_.push_back(tree);
  }
}

void WrapIndex::sum(std::uint32_t node) {
  Node& n = nodes_[node];
  n.gaps = gaps(n.left) + n.gap + gaps(n.right);
  n.extras = extras(n.left) + n.extra + extras(n.right);
}

std::uint32_t WrapIndex::join(std::uint32_t left, std::uint32_t right) {
  if (left == none || right == none) {
    return left == none ? right : left;
  }
  if (nodes_[left].priority > nodes_[right].priority) {
    nodes_[left].right = join(nodes_[left].right, right);
    sum(left);
    return left;
  }
  nodes_[right].left = join(left, nodes_[right].left);
  sum(right);
  return right;
}

std::pair<std::uint32_t, std::uint32_t> WrapIndex::split(std::uint32_t tree, std::size_t line,
                                                         std::size_t base) {
  if (tree == none) {
    return {none, none};
  }
  Node& node = nodes_[tree];
  // The node's line is base + gaps before it + its gap - 1; the + 1 on both sides keeps the
  // first line's -1 out of unsigned arithmetic.
  const std::size_t after_node = base + gaps(node.left) + node.gap;
  if (after_node < line + 1) {
    const auto [low, high] = split(node.right, line, after_node);
    nodes_[tree].right = low;
    sum(tree);
    return {tree, high};
  }
  const auto [low, high] = split(node.left, line, base);
  nodes_[tree].left = high;
  sum(tree);
  return {low, tree};
}

std::uint32_t WrapIndex::measure(std::string_view text, const LineIndex& lines, std::size_t first,
                                 std::size_t count, std::size_t base) {
  std::uint32_t tree = none;
  std::size_t previous = base;  // one past the last wrapped line so far
  for (std::size_t line = first; line < first + count; ++line) {
    const std::size_t begin = lines.start_byte(line);
    const std::uint32_t rows =
        row_count(text.substr(begin, lines.content_end_byte(text, line) - begin), metrics_);
    if (rows > 1) {
      tree = join(tree, make(line + 1 - previous, rows - 1));
      previous = line + 1;
    }
  }
  return tree;
}

void WrapIndex::add_to_first_gap(std::uint32_t tree, std::size_t delta) {
  // Unsigned wrap-around makes a negative delta work as well.
  for (std::uint32_t node = tree; node != none;) {
    nodes_[node].gaps += delta;
    if (nodes_[node].left == none) {
      nodes_[node].gap += delta;
      return;
    }
    node = nodes_[node].left;
  }
}

std::uint64_t WrapIndex::rows() const { return lines_ + extras(root_); }

std::uint64_t WrapIndex::first_row(std::size_t line) const {
  std::uint64_t extra_before = 0;
  std::size_t base = 0;
  for (std::uint32_t tree = root_; tree != none;) {
    const Node& node = nodes_[tree];
    const std::size_t after_node = base + gaps(node.left) + node.gap;
    if (after_node < line + 1) {
      extra_before += extras(node.left) + node.extra;
      base = after_node;
      tree = node.right;
    } else {
      tree = node.left;
    }
  }
  return line + extra_before;
}

std::uint64_t WrapIndex::rows_of(std::size_t line) const {
  std::size_t base = 0;
  for (std::uint32_t tree = root_; tree != none;) {
    const Node& node = nodes_[tree];
    const std::size_t after_node = base + gaps(node.left) + node.gap;
    if (after_node == line + 1) {
      return std::uint64_t{node.extra} + 1;
    }
    if (after_node < line + 1) {
      base = after_node;
      tree = node.right;
    } else {
      tree = node.left;
    }
  }
  return 1;
}

std::size_t WrapIndex::line_of_row(std::uint64_t row) const {
  if (row >= rows()) {
    return lines_ - 1;
  }
  std::uint64_t extra_before = 0;
  std::size_t base = 0;
  for (std::uint32_t tree = root_; tree != none;) {
    const Node& node = nodes_[tree];
    const std::size_t after_node = base + gaps(node.left) + node.gap;
    const std::uint64_t first = after_node - 1 + extra_before + extras(node.left);
    if (row < first) {
      tree = node.left;
    } else if (row <= first + node.extra) {
      return after_node - 1;
    } else {
      extra_before += extras(node.left) + node.extra;
      base = after_node;
      tree = node.right;
    }
  }
  // Between two wrapped lines (or around them) every line is one row.
  return static_cast<std::size_t>(row - extra_before);
}

std::size_t WrapIndex::wrapped_lines() const { return nodes_.size() - free_.size(); }

template <class Visit>
void WrapIndex::in_order(Visit visit) const {
  // An explicit stack: the tree is shallow in expectation, but the walk should not depend on it.
  std::vector<std::uint32_t> stack;
  std::size_t line = 0;
  for (std::uint32_t tree = root_; tree != none || !stack.empty();) {
    for (; tree != none; tree = nodes_[tree].left) {
      stack.push_back(tree);
    }
    const Node& node = nodes_[stack.back()];
    stack.pop_back();
    line += node.gap;
    visit(line - 1, node.extra);
    tree = node.right;
  }
}

bool operator==(const WrapIndex& a, const WrapIndex& b) {
  if (a.metrics_ != b.metrics_ || a.lines_ != b.lines_ || a.rows() != b.rows()) {
    return false;
  }
  std::vector<std::pair<std::size_t, std::uint32_t>> first;
  std::vector<std::pair<std::size_t, std::uint32_t>> second;
  a.in_order([&first](std::size_t line, std::uint32_t extra) { first.emplace_back(line, extra); });
  b.in_order(
      [&second](std::size_t line, std::uint32_t extra) { second.emplace_back(line, extra); });
  return first == second;
}

}  // namespace toolkit::text_field
