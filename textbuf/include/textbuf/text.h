// A document's text as a persistent rope: bytes in shared immutable blocks, a B+tree of slices
// with per-node counts, so that copies are free and edits, seeks and scans cost O(log n).
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace textbuf {

// A range of bytes, [begin, end).
struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - begin; }
  bool operator==(const Range&) const = default;
};

// A line number (0-based) and a column counted in characters from the line's start.
struct LineColumn {
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const LineColumn&) const = default;
};

// How large blocks and leaves grow. The defaults are for real files; tests pass tiny sizes so
// that every boundary (a sequence across blocks, a line feed at a leaf's end) is reached. Sizes
// below 4 count as 4, so that a leaf holds any one UTF-8 sequence whole. A block of one huge
// page keeps a scan of a loaded file in few page-table entries.
struct Shape {
  std::size_t block = std::size_t{1} << 21;
  std::size_t leaf = 4096;
};

// Why a file could not be loaded: a system error number, or bytes that are not UTF-8 with the
// length of their longest valid beginning.
struct ReadFailure {
  int error = 0;
};
struct InvalidUtf8 {
  std::size_t valid_up_to = 0;
  bool operator==(const InvalidUtf8&) const = default;
};
using LoadFailure = std::variant<ReadFailure, InvalidUtf8>;

struct Node;
struct Block;

// What one call of Text::compact did: the bytes it copied into new blocks, the regions it
// re-laid, and how many fragmented regions it left for a later call.
struct Compaction {
  std::size_t copied = 0;
  std::size_t regions = 0;
  std::size_t left = 0;
  bool operator==(const Compaction&) const = default;
};

// The contiguous pieces of a range of a text, in order: neighbouring slices of one block come
// as one view, so an unedited file reads back in block-sized views. Valid while the text it
// came from is neither changed nor destroyed.
class Runs {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = const std::string_view&;

    iterator() = default;
    reference operator*() const { return run_; }
    pointer operator->() const { return &run_; }
    iterator& operator++();
    void operator++(int) { ++*this; }
    bool operator==(const iterator& other) const { return at_ == other.at_; }

   private:
    friend class Runs;
    iterator(const Runs* runs, std::size_t at);
    void load();
    std::size_t seek(std::size_t byte);
    bool advance();
    void descend();
    const Runs* runs_ = nullptr;
    std::size_t at_ = 0;    // byte where the current run starts
    std::size_t next_ = 0;  // byte after it
    std::string_view run_;
    // The path from the root to the item where the next run starts (a piece, or a subtree
    // that is one slice of one block): the nodes, the index taken in each, and how many.
    static constexpr std::size_t max_depth = 24;
    const Node* path_[max_depth] = {};
    unsigned char index_[max_depth] = {};
    std::size_t depth_ = 0;
  };

  iterator begin() const { return iterator(this, range_.begin); }
  iterator end() const { return iterator(this, range_.end); }
  Range range() const { return range_; }

 private:
  friend class Text;
  Runs(const Node* root, Range range) : root_(root), range_(range) {}
  const Node* root_ = nullptr;
  Range range_;
};

// A value: copying is O(1) and the copies share every node; changing one never changes another.
// - Positions are byte offsets unless named otherwise; a character is a code point (a byte that
//   is not a UTF-8 continuation byte starts one), a line ends at a line feed, and a text with n
//   line feeds has n + 1 lines.
// - Ranges and positions past the end are clamped to it.
class Text {
 public:
  Text() = default;
  explicit Text(std::string_view bytes, Shape shape = {});

  // Reads the whole regular file open at `fd` from its start into blocks, checking UTF-8 and
  // counting as it reads. The file is never mapped: it is read again when its size or
  // modification time moved while it was read, so what is loaded is one whole version; after
  // five readings that each met a change it fails with ReadFailure{EAGAIN}.
  static std::variant<Text, LoadFailure> load(int fd, Shape shape = {});

  std::size_t size() const;
  std::size_t chars() const;
  std::size_t lines() const;
  bool empty() const { return size() == 0; }
  // Whether any tab occurs, and the byte length of the longest line (its line feed excluded).
  bool has_tab() const;
  std::size_t longest_line() const;
  // The first line from `line` on that is longer than `bytes` bytes (its line feed excluded) or
  // holds a tab; lines() when there is none. Subtrees of short lines without a tab are passed
  // whole, so finding the few lines a width can wrap costs little more than their own bytes.
  std::size_t next_long_line(std::size_t line, std::size_t bytes) const;

  std::size_t char_of_byte(std::size_t byte) const;
  std::size_t byte_of_char(std::size_t index) const;
  // The line that byte `byte` lies on, and the byte where line `line` starts (size() past the
  // last); the end of line `line` is the byte of its line feed, or size() on the last line.
  std::size_t line_of_byte(std::size_t byte) const;
  std::size_t line_start(std::size_t line) const;
  std::size_t line_end(std::size_t line) const;
  LineColumn line_column_of_char(std::size_t index) const;
  std::size_t char_of_line_column(LineColumn at) const;
  // The byte at `byte` (< size()).
  char at(std::size_t byte) const;

  // Replaces the bytes in `bytes` with `with`; a `with` that is a Text keeps sharing its blocks.
  void replace(Range bytes, std::string_view with);
  void replace(Range bytes, const Text& with);
  Text substr(Range bytes) const;

  // Lays the bytes of fragmented regions afresh, for when the owner is idle: a region of a
  // subtree whose bytes lie in many short stretches of different blocks (as edits leave them)
  // is copied into a new block in text order, so that it reads back in a few long runs and a
  // scanner meets no jumps in it. The bytes and every count stay as they are.
  // - The most fragmented regions go first, at most `budget` bytes of them (or one region, when
  //   that alone is more); `left` counts the fragmented regions it left for a later call. The
  //   default costs a few milliseconds, so an owner may call it once per idle frame until
  //   `left` is 0.
  // - Copies taken before keep their nodes and blocks; a block is freed once no copy refers to
  //   it. Like an edit, it ends the runs taken from this text.
  Compaction compact(std::size_t budget = std::size_t{8} << 20);

  Runs runs(Range bytes) const;
  Runs runs() const { return runs({0, size()}); }
  // Line `line` without its line feed.
  Runs line(std::size_t line) const;

  std::string to_string() const { return to_string({0, size()}); }
  std::string to_string(Range bytes) const;

  // Whether the two share their root: equal without a byte compared.
  bool same_root(const Text& other) const { return root_ == other.root_; }
  friend bool operator==(const Text& a, const Text& b);

 private:
  std::shared_ptr<Node> root_;
  Shape shape_;
  // Where typed text goes: a block that grows at its end while every copy keeps its bytes.
  std::shared_ptr<Block> add_;
  friend struct Access;
};

// Where two texts differ: bytes [begin, old_end) of `older` became [begin, new_end) of `newer`,
// the shortest range outside a common beginning and a common end. Absent when they are equal.
// Subtrees the two share are skipped whole from both ends; only differing leaves are compared.
struct Difference {
  std::size_t begin = 0;
  std::size_t old_end = 0;
  std::size_t new_end = 0;
  bool operator==(const Difference&) const = default;
};
std::optional<Difference> diff(const Text& older, const Text& newer);

// Writes the whole text at `fd`'s position, gathering runs into `writev` calls and going on
// after short writes; the system error number on failure.
std::optional<int> write(int fd, const Text& text);

}  // namespace textbuf
