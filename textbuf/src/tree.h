// The rope's insides: immutable blocks of bytes, pieces (slices of one block with their counts)
// and the B+tree of pieces, shared by the text, its loader and its tests.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "textbuf/text.h"

namespace textbuf {

// The bytes of a block. Blocks of a huge page or more live in mappings of their own, aligned to
// and backed by huge pages where the system offers them, so that a scan across many runs meets
// few address-translation misses; smaller ones come from new[].
struct Release {
  std::size_t mapped = 0;  // the mapping's length, or 0 for bytes from new[]
  void operator()(char* bytes) const;
};
using BlockBytes = std::unique_ptr<char[], Release>;
BlockBytes allocate(std::size_t size);

// Bytes that never change once a piece refers to them. A block may grow at its end (the text's
// block for typed text), so `used` is only ever raised, by the one who reserves the room.
struct Block {
  explicit Block(std::size_t size) : bytes(allocate(size)), capacity(size) {}
  BlockBytes bytes;
  std::size_t capacity;
  std::atomic<std::size_t> used{0};
};

// What a run of bytes holds: its length in bytes, characters and line feeds, the byte lengths
// of its first line (up to the first line feed), its last line (after the last one) and its
// longest line, and whether a tab occurs. Without a line feed all three lengths are `bytes`.
struct Summary {
  std::size_t bytes = 0;
  std::size_t chars = 0;
  std::size_t feeds = 0;
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t longest = 0;
  bool tab = false;
};
Summary operator+(const Summary& a, const Summary& b);

// The counts of one piece, narrow so that a loaded file costs little beyond its bytes.
struct Counts {
  std::uint32_t chars = 0;
  std::uint32_t feeds = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint32_t longest = 0;
  bool tab = false;
};

// A leaf: bytes [offset, offset + length) of one block, never more than Shape::leaf bytes.
struct Piece {
  std::shared_ptr<const Block> block;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  Counts counts;
  std::string_view view() const { return {block->bytes.get() + offset, length}; }
  Summary summary() const;
};

// Counting bytes: the counts, and the length of the longest valid UTF-8 beginning.
struct Scan {
  Counts counts;
  std::size_t valid = 0;
};
Scan scan(std::string_view bytes);
// The piece for bytes [begin, end) of `block`, counted.
Piece make_piece(std::shared_ptr<const Block> block, std::size_t begin, std::size_t end);
// Bytes [begin, end) of `piece` as a piece of its own.
Piece slice(const Piece& piece, std::size_t begin, std::size_t end);
// Whether `b` continues `a` in the same block and the two fit one leaf together; and the two
// joined.
bool joinable(const Piece& a, const Piece& b, std::size_t leaf);
Piece join(const Piece& a, const Piece& b);
// Where the piece that starts at `begin` of `bytes` should end, at most `leaf` bytes on: after
// a line feed in its second half, else before a byte that starts a character.
std::size_t cut(std::string_view bytes, std::size_t begin, std::size_t leaf);
// The length of `bytes` without a UTF-8 sequence that its end cuts short (0 to 3 bytes less).
std::size_t whole_sequences(std::string_view bytes);

inline constexpr std::size_t fanout = 16;
inline constexpr std::size_t min_fill = fanout / 2;

// Every node knows its height (0 for a node of pieces), how many entries it holds and what its
// whole subtree holds. Nodes are shared between texts; only a node that one text alone holds
// (use_count() == 1 all the way from the root) is changed in place.
// A node whose bytes are one slice of one block names it, so that runs pass it whole.
struct Node {
  std::uint8_t height = 0;
  std::uint8_t count = 0;
  std::uint32_t span_offset = 0;
  const Block* span = nullptr;  // the block, when the node's bytes are one slice of it
  Summary sum;
};
using NodePtr = std::shared_ptr<Node>;

struct Leaf : Node {
  std::array<Piece, fanout> pieces;
};
struct Inner : Node {
  std::array<NodePtr, fanout> children;
  std::array<Summary, fanout> sums;  // sums[i] == children[i]->sum
};

inline const Leaf& as_leaf(const Node& n) { return static_cast<const Leaf&>(n); }
inline Leaf& as_leaf(Node& n) { return static_cast<Leaf&>(n); }
inline const Inner& as_inner(const Node& n) { return static_cast<const Inner&>(n); }
inline Inner& as_inner(Node& n) { return static_cast<Inner&>(n); }

// Recounts a node from its entries: the summary, the child summaries and the span.
void refresh(Node& node);

// Builds a tree from pieces given in order, each level packed full, so that n pieces take
// about n / fanout leaves.
class Builder {
 public:
  Builder() = default;
  void add(Piece piece);
  NodePtr finish();

 private:
  void push(std::size_t level, NodePtr node);
  std::vector<Piece> pieces_;
  std::vector<std::vector<NodePtr>> levels_;
};

// Appends the pieces of bytes `bytes` of the subtree `node`, none longer than `leaf`.
void collect(const Node* node, Range bytes, std::size_t leaf, std::vector<Piece>& out);

// Replaces bytes [begin, end) of the subtree `node` (which the caller alone holds) by
// `pieces`, giving the nodes of the same height that take its place: none, one that may hold
// too few entries, or several well filled ones.
std::vector<NodePtr> edit(NodePtr node, std::size_t begin, std::size_t end,
                          const std::vector<Piece>& pieces, std::size_t leaf);
// The tree of `a`'s bytes followed by `b`'s, sharing their subtrees; either may be null.
NodePtr concat(NodePtr a, NodePtr b, std::size_t leaf);
// The trees of the bytes of `node` before `byte` and from it, sharing its subtrees.
std::pair<NodePtr, NodePtr> split_at(const NodePtr& node, std::size_t byte, std::size_t leaf);

// The tree over nodes of one height, and the root without single-child levels.
NodePtr grow(std::vector<NodePtr> nodes);
NodePtr make_unique(const NodePtr& node);

// Which count a seek goes by.
enum class Key { Bytes, Chars, Feeds };
// The piece where count `key` passes `target`: the one with before.key <= target <
// before.key + its own (target < root->sum.key), with the sums of everything before it and
// before its leaf.
struct Found {
  const Leaf* leaf = nullptr;
  std::size_t index = 0;
  Summary before;
  Summary leaf_before;
};
Found find(const Node* root, Key key, std::size_t target);

}  // namespace textbuf
