#include "textbuf/text.h"

#include <sys/uio.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "access.h"
#include "base/utf8.h"
#include "tree.h"

namespace textbuf {
namespace {

std::size_t count_feeds(std::string_view s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

using base::utf8::is_continuation;

// Characters start at the bytes that are not continuation bytes; eight bytes are tallied at a
// time, so that seeking inside a leaf of a few KiB stays well under a microsecond.
constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

std::size_t starts_in_word(std::uint64_t word) {
  return 8 - static_cast<std::size_t>(__builtin_popcountll(word & ~(word << 1) & high_bits));
}

std::size_t count_chars(std::string_view s) {
  std::size_t chars = 0;
  std::size_t i = 0;
  for (std::uint64_t word = 0; i + 8 <= s.size(); i += 8) {
    std::memcpy(&word, s.data() + i, 8);
    chars += starts_in_word(word);
  }
  for (; i < s.size(); ++i) {
    chars += is_continuation(s[i]) ? 0 : 1;
  }
  return chars;
}

// The byte where the `index`-th character of `s` starts (counting bytes that start one).
std::size_t nth_char(std::string_view s, std::size_t index) {
  std::size_t i = 0;
  for (std::uint64_t word = 0; i + 8 <= s.size(); i += 8) {
    std::memcpy(&word, s.data() + i, 8);
    const std::size_t starts = starts_in_word(word);
    if (starts > index) {
      break;
    }
    index -= starts;
  }
  for (; i < s.size(); ++i) {
    if (!is_continuation(s[i]) && index-- == 0) {
      return i;
    }
  }
  return s.size();
}

std::size_t nth_feed(std::string_view s, std::size_t index) {
  std::size_t at = 0;
  for (;; ++at) {
    const void* feed = std::memchr(s.data() + at, '\n', s.size() - at);
    if (feed == nullptr) {
      return s.size();
    }
    at = static_cast<std::size_t>(static_cast<const char*>(feed) - s.data());
    if (index-- == 0) {
      return at;
    }
  }
}

std::size_t clamp(std::size_t at, std::size_t size) { return std::min(at, size); }

}  // namespace

Shape Access::normal(Shape shape) {
  // A leaf and a block hold at least one whole sequence of four bytes.
  shape.leaf = std::clamp<std::size_t>(shape.leaf, 4, std::size_t{1} << 30);
  shape.block = std::clamp<std::size_t>(shape.block, 4, std::size_t{1} << 31);
  return shape;
}

Text Access::make(NodePtr root, Shape shape, std::shared_ptr<Block> add) {
  Text text;
  text.root_ = std::move(root);
  text.shape_ = shape;
  text.add_ = std::move(add);
  return text;
}

Text::Text(std::string_view bytes, Shape shape) : shape_(Access::normal(shape)) {
  Builder builder;
  while (!bytes.empty()) {
    std::size_t n = std::min(bytes.size(), shape_.block);
    if (n < bytes.size() && whole_sequences(bytes.substr(0, n)) > 0) {
      n = whole_sequences(bytes.substr(0, n));
    }
    auto block = std::make_shared<Block>(n);
    std::memcpy(block->bytes.get(), bytes.data(), n);
    block->used = n;
    const std::string_view view(block->bytes.get(), n);
    for (std::size_t begin = 0; begin < n;) {
      const std::size_t end = cut(view, begin, shape_.leaf);
      builder.add(make_piece(block, begin, end));
      begin = end;
    }
    bytes.remove_prefix(n);
  }
  root_ = builder.finish();
}

std::size_t Text::size() const { return root_ ? root_->sum.bytes : 0; }
std::size_t Text::chars() const { return root_ ? root_->sum.chars : 0; }
std::size_t Text::lines() const { return root_ ? root_->sum.feeds + 1 : 1; }
bool Text::has_tab() const { return root_ && root_->sum.tab; }
std::size_t Text::longest_line() const { return root_ ? root_->sum.longest : 0; }

std::size_t Text::char_of_byte(std::size_t byte) const {
  if (byte >= size()) {
    return chars();
  }
  const Found f = find(root_.get(), Key::Bytes, byte);
  const Piece& p = f.leaf->pieces[f.index];
  return f.before.chars + count_chars(p.view().substr(0, byte - f.before.bytes));
}

std::size_t Text::byte_of_char(std::size_t index) const {
  if (index >= chars()) {
    return size();
  }
  const Found f = find(root_.get(), Key::Chars, index);
  return f.before.bytes + nth_char(f.leaf->pieces[f.index].view(), index - f.before.chars);
}

std::size_t Text::line_of_byte(std::size_t byte) const {
  if (byte >= size()) {
    return lines() - 1;
  }
  const Found f = find(root_.get(), Key::Bytes, byte);
  return f.before.feeds +
         count_feeds(f.leaf->pieces[f.index].view().substr(0, byte - f.before.bytes));
}

std::size_t Text::line_start(std::size_t line) const {
  if (line == 0) {
    return 0;
  }
  if (line >= lines()) {
    return size();
  }
  const Found f = find(root_.get(), Key::Feeds, line - 1);
  return f.before.bytes + nth_feed(f.leaf->pieces[f.index].view(), line - 1 - f.before.feeds) + 1;
}

std::size_t Text::line_end(std::size_t line) const {
  return line + 1 >= lines() ? size() : line_start(line + 1) - 1;
}

LineColumn Text::line_column_of_char(std::size_t index) const {
  index = std::min(index, chars());
  const std::size_t line = line_of_byte(byte_of_char(index));
  return {line, index - char_of_byte(line_start(line))};
}

std::size_t Text::char_of_line_column(LineColumn at) const {
  const std::size_t line = std::min(at.line, lines() - 1);
  const std::size_t start = char_of_byte(line_start(line));
  return std::min(start + at.column, char_of_byte(line_end(line)));
}

char Text::at(std::size_t byte) const {
  assert(byte < size());
  if (byte >= size()) {
    return '\0';
  }
  const Found f = find(root_.get(), Key::Bytes, byte);
  return f.leaf->pieces[f.index].view()[byte - f.before.bytes];
}

std::vector<Piece> Access::store(Text& text, std::string_view bytes) {
  std::vector<Piece> pieces;
  const Shape& shape = text.shape_;
  while (!bytes.empty()) {
    std::shared_ptr<Block>& add = text.add_;
    std::size_t at = add ? add->used.load() : 0;
    std::size_t n = 0;
    // Room at the block's end is taken by moving `used` past it, so that copies of this text
    // appending to the same block never write over each other's bytes.
    for (;;) {
      const std::size_t room = add ? add->capacity - at : 0;
      n = std::min(bytes.size(), room);
      if (n < bytes.size()) {
        n = whole_sequences(bytes.substr(0, n));
      }
      if (n == 0) {
        const std::size_t grown = add ? 2 * add->capacity : 256;
        add = std::make_shared<Block>(std::min(shape.block, std::max(grown, bytes.size())));
        at = 0;
        continue;
      }
      if (add->used.compare_exchange_weak(at, at + n)) {
        break;
      }
    }
    std::memcpy(add->bytes.get() + at, bytes.data(), n);
    const std::string_view view(add->bytes.get(), at + n);
    for (std::size_t begin = at; begin < at + n;) {
      const std::size_t end = cut(view, begin, shape.leaf);
      pieces.push_back(make_piece(add, begin, end));
      begin = end;
    }
    bytes.remove_prefix(n);
  }
  return pieces;
}

void Access::splice(Text& text, Range bytes, const std::vector<Piece>& pieces) {
  bytes.end = clamp(bytes.end, text.size());
  bytes.begin = clamp(bytes.begin, bytes.end);
  if (bytes.begin == bytes.end && pieces.empty()) {
    return;
  }
  if (!text.root_) {
    Builder builder;
    for (const Piece& p : pieces) {
      builder.add(p);
    }
    text.root_ = builder.finish();
    return;
  }
  text.root_ =
      grow(edit(make_unique(text.root_), bytes.begin, bytes.end, pieces, text.shape_.leaf));
}

void Text::replace(Range bytes, std::string_view with) {
  if (shape_.leaf < 4) {
    shape_ = Access::normal(shape_);
  }
  Access::splice(*this, bytes, Access::store(*this, with));
}

// A text of more than a few leaves goes in, or comes out, as whole shared subtrees: cut where
// it is needed and joined, in O(log² n) steps and without a piece copied.
bool Access::shares_subtrees(const Node* root, Range bytes, std::size_t leaf) {
  return root != nullptr && root->height > 0 && bytes.size() >= 4 * fanout * leaf;
}

void Text::replace(Range bytes, const Text& with) {
  shape_ = Access::normal(shape_);
  const NodePtr inserted = with.root_;
  if (Access::shares_subtrees(inserted.get(), {0, with.size()}, shape_.leaf) &&
      Access::normal(with.shape_).leaf <= shape_.leaf) {
    bytes.end = clamp(bytes.end, size());
    bytes.begin = clamp(bytes.begin, bytes.end);
    auto [before, rest] = split_at(root_, bytes.begin, shape_.leaf);
    NodePtr after = split_at(rest, bytes.size(), shape_.leaf).second;
    root_ = concat(concat(std::move(before), inserted, shape_.leaf), std::move(after), shape_.leaf);
    return;
  }
  std::vector<Piece> pieces;
  collect(inserted.get(), {0, with.size()}, shape_.leaf, pieces);
  Access::splice(*this, bytes, pieces);
}

Text Text::substr(Range bytes) const {
  bytes.end = clamp(bytes.end, size());
  bytes.begin = clamp(bytes.begin, bytes.end);
  const Shape shape = Access::normal(shape_);
  if (Access::shares_subtrees(root_.get(), bytes, shape.leaf)) {
    const NodePtr rest = split_at(root_, bytes.begin, shape.leaf).second;
    return Access::make(split_at(rest, bytes.size(), shape.leaf).first, shape, add_);
  }
  std::vector<Piece> pieces;
  collect(root_.get(), bytes, shape.leaf, pieces);
  Builder builder;
  for (Piece& p : pieces) {
    builder.add(std::move(p));
  }
  return Access::make(builder.finish(), shape, add_);
}

Runs Text::runs(Range bytes) const {
  bytes.end = clamp(bytes.end, size());
  bytes.begin = clamp(bytes.begin, bytes.end);
  return Runs(root_.get(), bytes);
}

Runs Text::line(std::size_t line) const { return runs({line_start(line), line_end(line)}); }

std::string Text::to_string(Range bytes) const {
  std::string out;
  const Runs r = runs(bytes);
  out.reserve(r.range().size());
  for (std::string_view run : r) {
    out.append(run);
  }
  return out;
}

Runs::iterator::iterator(const Runs* runs, std::size_t at) : runs_(runs), at_(at), next_(at) {
  load();
}

Runs::iterator& Runs::iterator::operator++() {
  at_ = next_;
  load();
  return *this;
}

namespace {

// The bytes of entry `index` of `node` when they are one slice of one block: a piece, or a
// child with a span. Empty for a child without one.
struct Span {
  const Block* block = nullptr;
  const char* data = nullptr;
  std::size_t bytes = 0;
};

Span span_of(const Node* node, std::size_t index) {
  if (node->height == 0) {
    const Piece& p = as_leaf(*node).pieces[index];
    return {p.block.get(), p.block->bytes.get() + p.offset, p.length};
  }
  const Node& child = *as_inner(*node).children[index];
  if (child.span == nullptr) {
    return {};
  }
  return {child.span, child.span->bytes.get() + child.span_offset, child.sum.bytes};
}

}  // namespace

// Goes down from the root to the entry holding `byte`, stopping at a child that is one slice;
// returns where `byte` lies in that entry.
std::size_t Runs::iterator::seek(std::size_t byte) {
  const Node* node = runs_->root_;
  depth_ = 0;
  for (;;) {
    std::size_t i = 0;
    if (node->height == 0) {
      const Leaf& leaf = as_leaf(*node);
      for (; i + 1 < leaf.count && byte >= leaf.pieces[i].length; ++i) {
        byte -= leaf.pieces[i].length;
      }
    } else {
      const Inner& inner = as_inner(*node);
      for (; i + 1 < inner.count && byte >= inner.sums[i].bytes; ++i) {
        byte -= inner.sums[i].bytes;
      }
    }
    assert(depth_ < max_depth);
    path_[depth_] = node;
    index_[depth_++] = static_cast<unsigned char>(i);
    if (node->height == 0 || as_inner(*node).children[i]->span != nullptr) {
      return byte;
    }
    node = as_inner(*node).children[i].get();
  }
}

// Moves to the entry after the current one, false at the end of the text.
bool Runs::iterator::advance() {
  while (depth_ > 0 && index_[depth_ - 1] + 1U >= path_[depth_ - 1]->count) {
    --depth_;
  }
  if (depth_ == 0) {
    return false;
  }
  ++index_[depth_ - 1];
  descend();
  return true;
}

// Goes down from the current entry to the first entry under it that is one slice.
void Runs::iterator::descend() {
  while (span_of(path_[depth_ - 1], index_[depth_ - 1]).data == nullptr) {
    assert(depth_ < max_depth);
    path_[depth_] = as_inner(*path_[depth_ - 1]).children[index_[depth_ - 1]].get();
    index_[depth_++] = 0;
  }
}

void Runs::iterator::load() {
  const Range range = runs_->range_;
  if (at_ >= range.end) {
    at_ = range.end;
    run_ = {};
    return;
  }
  std::size_t offset = 0;
  if (depth_ == 0) {
    offset = seek(at_);
  }
  const Span first = span_of(path_[depth_ - 1], index_[depth_ - 1]);
  const char* data = first.data + offset;
  std::size_t end = at_ + first.bytes - offset;
  // Slices that continue each other in one block come as one run.
  while (end < range.end && advance()) {
    const Span next = span_of(path_[depth_ - 1], index_[depth_ - 1]);
    if (next.block != first.block || next.data != data + (end - at_)) {
      // The next run lies elsewhere: fetching its start while the caller reads this one
      // saves a scanner the wait at each jump.
      for (std::size_t line = 0; line < 4096 && line < next.bytes; line += 64) {
        __builtin_prefetch(next.data + line);
      }
      break;
    }
    end += next.bytes;
  }
  next_ = std::min(end, range.end);
  run_ = std::string_view(data, next_ - at_);
}

bool operator==(const Text& a, const Text& b) {
  return a.same_root(b) || (a.size() == b.size() && !diff(a, b));
}

std::optional<int> write(int fd, const Text& text) {
  std::vector<iovec> batch;
  auto flush = [&]() -> std::optional<int> {
    std::size_t i = 0;
    while (i < batch.size()) {
      const ssize_t n = writev(fd, batch.data() + i, static_cast<int>(batch.size() - i));
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        return errno;
      }
      if (n == 0) {
        return EIO;
      }
      // A short write leaves the rest of this batch for the next call.
      for (auto left = static_cast<std::size_t>(n); left > 0;) {
        const std::size_t take = std::min(left, batch[i].iov_len);
        batch[i].iov_base = static_cast<char*>(batch[i].iov_base) + take;
        batch[i].iov_len -= take;
        left -= take;
        if (batch[i].iov_len == 0) {
          ++i;
        }
      }
      while (i < batch.size() && batch[i].iov_len == 0) {
        ++i;
      }
    }
    batch.clear();
    return std::nullopt;
  };
  for (std::string_view run : text.runs()) {
    batch.push_back({const_cast<char*>(run.data()), run.size()});
    if (batch.size() == IOV_MAX) {
      if (auto error = flush()) {
        return error;
      }
    }
  }
  return flush();
}

}  // namespace textbuf
