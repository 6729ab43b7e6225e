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

// Walks a line that does not fit one row and calls `found` with the start of every row after
// the first, so that counting rows allocates nothing.
template <class Found>
void break_rows(std::string_view line, const RowMetrics& metrics, Found found) {
  RowStart row;
  // Where the row could break after a blank; none while it is not after the row's start.
  RowStart after_blank;
  int column = 0;
  std::size_t byte = 0;
  std::size_t offset = 0;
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
        found(row = RowStart{byte, offset});
      }
      column = 0;
    } else if (overflows) {
      found(row = after_blank.byte > row.byte ? after_blank : RowStart{byte, offset});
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
    break_rows(line, metrics, [&rows](RowStart) { ++rows; });
  }
  return rows;
}

}  // namespace

std::vector<RowStart> row_starts(std::string_view line, const RowMetrics& metrics) {
  std::vector<RowStart> rows{RowStart{}};
  if (!fits_one_row(line, metrics)) {
    break_rows(line, metrics, [&rows](RowStart start) { rows.push_back(start); });
  }
  return rows;
}

void WrapIndex::build(std::string_view text, const LineIndex& lines, const RowMetrics& metrics) {
  metrics_ = metrics;
  lines_ = lines.lines();
  counts_.clear();
  firsts_.clear();
  if (metrics.wrap_columns <= 0) {
    return;
  }
  counts_.resize(lines_);
  for (std::size_t line = 0; line < lines_; ++line) {
    const std::size_t begin = lines.start_byte(line);
    counts_[line] =
        row_count(text.substr(begin, lines.content_end_byte(text, line) - begin), metrics);
  }
  firsts_.resize(lines_ + 1);
  recount(0);
}

void WrapIndex::update(std::string_view text, const LineIndex& lines, const LineChange& change) {
  lines_ = lines.lines();
  if (metrics_.wrap_columns <= 0) {
    return;
  }
  std::vector<std::uint32_t> counts(change.new_count);
  for (std::size_t i = 0; i < change.new_count; ++i) {
    const std::size_t line = change.first + i;
    const std::size_t begin = lines.start_byte(line);
    counts[i] = row_count(text.substr(begin, lines.content_end_byte(text, line) - begin), metrics_);
  }
  const auto first = counts_.begin() + static_cast<std::ptrdiff_t>(change.first);
  if (change.old_count == change.new_count && std::equal(counts.begin(), counts.end(), first)) {
    return;  // every line keeps its rows, so every row keeps its line (typing within a row)
  }
  counts_.erase(first, first + static_cast<std::ptrdiff_t>(change.old_count));
  counts_.insert(counts_.begin() + static_cast<std::ptrdiff_t>(change.first), counts.begin(),
                 counts.end());
  firsts_.resize(lines_ + 1);
  recount(change.first);
}

void WrapIndex::recount(std::size_t from) {
  for (std::size_t line = from; line < lines_; ++line) {
    firsts_[line + 1] = firsts_[line] + counts_[line];
  }
}

std::uint64_t WrapIndex::rows() const { return counts_.empty() ? lines_ : firsts_[lines_]; }

std::uint64_t WrapIndex::first_row(std::size_t line) const {
  return counts_.empty() ? line : firsts_[line];
}

std::uint64_t WrapIndex::rows_of(std::size_t line) const {
  return counts_.empty() ? 1 : counts_[line];
}

std::size_t WrapIndex::line_of_row(std::uint64_t row) const {
  if (counts_.empty()) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(row, lines_ - 1));
  }
  const auto after = std::upper_bound(firsts_.begin(), firsts_.begin() + lines_, row);
  return static_cast<std::size_t>(after - firsts_.begin()) - 1;
}

}  // namespace toolkit::text_field
