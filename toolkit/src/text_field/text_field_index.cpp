// The line and wrap indexes of the code text field.
#include <algorithm>
#include <cstring>
#include <utility>

#include "text_field_internal.h"
#include "toolkit/text_field.h"

namespace toolkit::text_field {

void LineIndex::build(const textbuf::Text& text) {
  text_ = text;
  forget_lines();
}

LineChange LineIndex::follow(const textbuf::Text& after, const textbuf::Extent& edit) {
  const std::size_t first = text_.line_of_byte(edit.byte);
  const std::size_t last = text_.line_of_byte(edit.byte + edit.removed);
  text_ = after;
  forget_lines();
  const std::size_t new_last = text_.line_of_byte(edit.byte + edit.inserted);
  return LineChange{first, last - first + 1, new_last - first + 1};
}

void LineIndex::forget_lines() {
  for (Known& known : known_) {
    known.line = SIZE_MAX;
  }
}

const LineIndex::Known& LineIndex::known(std::size_t line) const {
  line = std::min(line, lines() - 1);
  Known& known = known_[line % known_lines];
  if (known.line != line) {
    known.line = line;
    known.start_byte = text_.line_start(line);
    known.end_byte = text_.line_end(line);
    known.start_char = text_.char_of_byte(known.start_byte);
    known.end_char = text_.char_of_byte(known.end_byte);
    known.carriage_return = line + 1 < lines() && known.end_byte > known.start_byte &&
                            text_.at(known.end_byte - 1) == '\r';
  }
  return known;
}

std::size_t LineIndex::line_of_byte(std::size_t byte) const {
  // Lines already known around the last one found answer without the rope.
  for (const std::size_t line : {last_found_, last_found_ + 1, last_found_ - 1}) {
    const Known& near = known_[line % known_lines];
    if (line < lines() && near.line == line && near.start_byte <= byte &&
        (byte <= near.end_byte || line + 1 == lines())) {
      return line;
    }
  }
  last_found_ = text_.line_of_byte(byte);
  return last_found_;
}

std::size_t LineIndex::line_of_char(std::size_t position) const {
  for (const std::size_t line : {last_found_, last_found_ + 1, last_found_ - 1}) {
    const Known& near = known_[line % known_lines];
    if (line < lines() && near.line == line && near.start_char <= position &&
        (position <= near.end_char || line + 1 == lines())) {
      return line;
    }
  }
  last_found_ = text_.line_of_byte(text_.byte_of_char(position));
  return last_found_;
}

bool LineIndex::splits_break(std::size_t position) const {
  if (position == 0 || position >= chars()) {
    return false;
  }
  const Known& line = known(line_of_char(position));
  return line.carriage_return && position == line.end_char;
}

namespace detail {

void Reader::reach(std::size_t byte) {
  if (byte - other_begin_ < other_run_.size()) {
    std::swap(begin_, other_begin_);
    std::swap(run_, other_run_);
    return;
  }
  other_begin_ = begin_;
  other_run_ = run_;
  load(byte);
}

void Reader::load(std::size_t byte) {
  // A walk backwards looks a little behind, so that its steps back read one run.
  const bool behind = run_.data() != nullptr && byte < begin_;
  std::size_t from = behind ? byte - std::min<std::size_t>(byte, 256) : byte;
  const textbuf::Runs runs = text_->runs({from, size_});
  for (const std::string_view run : runs) {
    if (byte - from < run.size()) {
      begin_ = from;
      run_ = run;
      return;
    }
    from += run.size();
  }
}

char32_t Reader::decode(std::size_t& byte) {
  if (byte - begin_ >= run_.size()) {
    reach(byte);
  }
  std::size_t local = byte - begin_;
  char32_t c = 0;
  if (run_.size() - local >= 4 || begin_ + run_.size() == size_) {
    c = base::utf8::decode(run_, local);
    byte = begin_ + local;
  } else {
    // A sequence that may run into the next run is read from a copy of its bytes.
    char bytes[4] = {};
    const std::size_t count = std::min<std::size_t>(4, size_ - byte);
    for (std::size_t i = 0; i < count; ++i) {
      bytes[i] = at(byte + i);
    }
    std::size_t used = 0;
    c = base::utf8::decode(std::string_view(bytes, count), used);
    byte += used;
  }
  while (byte < size_ && utf8::is_continuation(at(byte))) {
    ++byte;
  }
  return c;
}

std::size_t Reader::back(std::size_t byte) {
  do {
    --byte;
  } while (byte > 0 && utf8::is_continuation(at(byte)));
  return byte;
}

}  // namespace detail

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

// A line of a rope read through a reader, indexed from the line's start, for the row breaking
// written over a line's bytes; the one overloads below read either.
class RopeLine {
 public:
  RopeLine(const textbuf::Text& text, detail::Reader& reader, std::size_t begin, std::size_t size)
      : text_(&text), reader_(&reader), begin_(begin), size_(size) {}
  std::size_t size() const { return size_; }
  char operator[](std::size_t byte) const { return reader_->at(begin_ + byte); }
  char32_t decode(std::size_t& byte) const {
    std::size_t at = begin_ + byte;
    const char32_t c = reader_->decode(at);
    byte = std::min(at - begin_, size_);
    return c;
  }
  bool has_tab() const {
    if (!text_->has_tab()) {
      return false;
    }
    for (const std::string_view run : text_->runs({begin_, begin_ + size_})) {
      if (std::memchr(run.data(), '\t', run.size()) != nullptr) {
        return true;
      }
    }
    return false;
  }

 private:
  const textbuf::Text* text_;
  detail::Reader* reader_;
  std::size_t begin_;
  std::size_t size_;
};

char32_t decode_in(std::string_view line, std::size_t& byte) { return utf8::decode(line, byte); }
char32_t decode_in(const RopeLine& line, std::size_t& byte) { return line.decode(byte); }
bool has_tab(std::string_view line) {
  return std::memchr(line.data(), '\t', line.size()) != nullptr;
}
bool has_tab(const RopeLine& line) { return line.has_tab(); }

template <class Line>
bool fits_one_row(const Line& line, const RowMetrics& metrics) {
  return metrics.wrap_columns <= 0 || line.size() == 0 ||
         (line.size() <= static_cast<std::size_t>(metrics.wrap_columns) && !has_tab(line));
}

template <class Line>
int columns_between(const Line& line, std::size_t from, std::size_t to, const RowMetrics& metrics) {
  int column = 0;
  while (from < to) {
    column += char_columns(decode_in(line, from), column, metrics);
  }
  return column;
}

// Walks a line that does not fit one row from the row start `from` and calls `found` with the
// start of every row after it, so that counting rows allocates nothing; stops when `found`
// returns false. A row's breaks depend only on the text from its start.
template <class Line, class Found>
void break_rows(const Line& line, const RowMetrics& metrics, Found found, RowStart from = {}) {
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
    const char32_t c = decode_in(line, next);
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

template <class Line>
std::uint32_t row_count(const Line& line, const RowMetrics& metrics) {
  std::uint32_t rows = 1;
  if (!fits_one_row(line, metrics)) {
    break_rows(line, metrics, [&rows](RowStart) { return ++rows > 0; });
  }
  return rows;
}

template <class Line>
std::vector<RowStart> starts_of(const Line& line, const RowMetrics& metrics) {
  std::vector<RowStart> rows{RowStart{}};
  if (!fits_one_row(line, metrics)) {
    break_rows(line, metrics, [&rows](RowStart start) {
      rows.push_back(start);
      return true;
    });
  }
  return rows;
}

template <class Line>
std::vector<RowStart> rewrap_of(const Line& line, const std::vector<RowStart>& old,
                                const LineEdit& edit, const RowMetrics& metrics) {
  if (fits_one_row(line, metrics) || old.empty()) {
    return starts_of(line, metrics);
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

// Calls `use` with bytes [begin, end) of `text`: their view when one run holds them, else a
// line read through a reader.
template <class Use>
auto with_line(const textbuf::Text& text, std::size_t begin, std::size_t end, Use use) {
  const textbuf::Runs runs = text.runs({begin, end});
  const auto first = runs.begin();
  if (first == runs.end() || first->size() >= end - begin) {
    return use(first == runs.end() ? std::string_view() : *first);
  }
  detail::Reader reader(text);
  return use(RopeLine(text, reader, begin, end - begin));
}

}  // namespace

std::vector<RowStart> row_starts(std::string_view line, const RowMetrics& metrics) {
  return starts_of(line, metrics);
}

std::vector<RowStart> rewrap(std::string_view line, const std::vector<RowStart>& old,
                             const LineEdit& edit, const RowMetrics& metrics) {
  return rewrap_of(line, old, edit, metrics);
}

namespace detail {

std::vector<RowStart> line_row_starts(const textbuf::Text& text, std::size_t begin, std::size_t end,
                                      const RowMetrics& metrics) {
  if (metrics.wrap_columns <= 0) {
    return {RowStart{}};
  }
  return with_line(text, begin, end, [&](const auto& line) { return starts_of(line, metrics); });
}

std::vector<RowStart> line_rewrap(const textbuf::Text& text, std::size_t begin, std::size_t end,
                                  const std::vector<RowStart>& old, const LineEdit& edit,
                                  const RowMetrics& metrics) {
  return with_line(text, begin, end,
                   [&](const auto& line) { return rewrap_of(line, old, edit, metrics); });
}

}  // namespace detail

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

namespace {

// Calls `visit` with every line of [first, end) of `text` that may take more than one row
// under `metrics`: a character other than a tab takes at most as many cells as it has bytes
// (wide ones have three or more) and a tab at most `tab_size`, so a line of `b` bytes with `t`
// tabs takes at most b + t * (tab_size - 1) cells. The lines are found through the rope's line
// lengths, or with tabs in one pass over the line feeds and tabs, so that the cost follows the
// lines' bytes and not a seek per line.
template <class Visit>
void for_long_lines(const textbuf::Text& text, std::size_t first, std::size_t end,
                    const RowMetrics& metrics, Visit visit) {
  end = std::min(end, text.lines());
  const auto columns = static_cast<std::size_t>(std::max(metrics.wrap_columns, 0));
  if (first >= end) {
    return;
  }
  if (!text.has_tab()) {
    for (std::size_t line = text.next_long_line(first, columns); line < end;
         line = text.next_long_line(line + 1, columns)) {
      visit(line);
    }
    return;
  }
  const auto widening = static_cast<std::size_t>(std::max(metrics.tab_size, 1) - 1);
  const std::size_t stop = text.line_end(end - 1);
  std::size_t line = first;
  std::size_t bytes = 0;
  std::size_t tabs = 0;
  const auto line_ends = [&] {
    if (bytes + tabs * widening > columns) {
      visit(line);
    }
    ++line;
    bytes = tabs = 0;
  };
  for (std::string_view run : text.runs({text.line_start(first), stop})) {
    while (!run.empty()) {
      const std::size_t feed = std::min(run.find('\n'), run.size());
      bytes += feed;
      tabs += static_cast<std::size_t>(std::count(run.begin(), run.begin() + feed, '\t'));
      if (feed == run.size()) {
        break;
      }
      line_ends();
      run.remove_prefix(feed + 1);
    }
  }
  line_ends();
}

}  // namespace

void WrapIndex::build(const LineIndex& lines, const RowMetrics& metrics) {
  metrics_ = metrics;
  lines_ = lines.lines();
  nodes_.clear();
  free_.clear();
  root_ = none;
  const textbuf::Text& text = lines.text();
  if (metrics.wrap_columns <= 0 ||
      (!text.has_tab() && text.longest_line() <= static_cast<std::size_t>(metrics.wrap_columns))) {
    return;
  }
  std::size_t previous = 0;
  for_long_lines(text, 0, lines_, metrics,
                 [&](std::size_t line) { root_ = add_line(root_, lines, line, previous); });
}

void WrapIndex::update(const LineIndex& lines, const LineChange& change, bool measured) {
  lines_ = lines.lines();
  if (metrics_.wrap_columns <= 0) {
    return;
  }
  const auto [before, rest] = split(root_, change.first, 0);
  const std::size_t base = gaps(before);
  const auto [old_lines, after] = split(rest, change.first + change.old_count, base);
  const std::size_t old_gaps = gaps(old_lines);
  release(old_lines);
  const std::uint32_t new_lines =
      measured ? measure(lines, change.first, change.new_count, base) : none;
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

std::uint32_t WrapIndex::measure(const LineIndex& lines, std::size_t first, std::size_t count,
                                 std::size_t base) {
  std::uint32_t tree = none;
  std::size_t previous = base;  // one past the last wrapped line so far
  for_long_lines(lines.text(), first, first + count, metrics_,
                 [&](std::size_t line) { tree = add_line(tree, lines, line, previous); });
  return tree;
}

std::uint32_t WrapIndex::add_line(std::uint32_t tree, const LineIndex& lines, std::size_t line,
                                  std::size_t& previous) {
  // The rope is asked for bytes only: the line index would count characters as well, which
  // measuring every line of a large change does not need.
  const textbuf::Text& text = lines.text();
  const std::size_t begin = text.line_start(line);
  std::size_t end = text.line_end(line);
  if (end > begin && end < text.size() && text.at(end - 1) == '\r') {
    --end;  // the carriage return belongs to the line break
  }
  const std::uint32_t rows =
      with_line(text, begin, end, [this](const auto& bytes) { return row_count(bytes, metrics_); });
  if (rows <= 1) {
    return tree;
  }
  tree = join(tree, make(line + 1 - previous, rows - 1));
  previous = line + 1;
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
