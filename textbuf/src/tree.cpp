#include "tree.h"

#include <algorithm>
#include <cassert>

namespace textbuf {
namespace {

std::size_t key_of(const Summary& s, Key key) {
  return key == Key::Bytes ? s.bytes : key == Key::Chars ? s.chars : s.feeds;
}

// A node's entries while it is rebuilt: pieces for height 0, children otherwise.
struct Entries {
  std::uint8_t height = 0;
  std::vector<Piece> pieces;
  std::vector<NodePtr> children;
  std::size_t size() const { return height == 0 ? pieces.size() : children.size(); }
};

Entries entries_of(const Node& node) {
  Entries e;
  e.height = node.height;
  if (node.height == 0) {
    const Leaf& leaf = as_leaf(node);
    e.pieces.assign(leaf.pieces.begin(), leaf.pieces.begin() + leaf.count);
  } else {
    const Inner& inner = as_inner(node);
    e.children.assign(inner.children.begin(), inner.children.begin() + inner.count);
  }
  return e;
}

void refresh(Leaf& leaf) {
  Summary sum;
  leaf.span = leaf.pieces[0].block.get();
  leaf.span_offset = leaf.pieces[0].offset;
  for (std::size_t i = 0; i < leaf.count; ++i) {
    const Piece& p = leaf.pieces[i];
    if (p.block.get() != leaf.span || p.offset != leaf.span_offset + sum.bytes) {
      leaf.span = nullptr;
    }
    sum = sum + p.summary();
  }
  leaf.sum = sum;
}

void refresh(Inner& inner) {
  Summary sum;
  inner.span = inner.children[0]->span;
  inner.span_offset = inner.children[0]->span_offset;
  for (std::size_t i = 0; i < inner.count; ++i) {
    const Node& child = *inner.children[i];
    if (child.span != inner.span || child.span_offset != inner.span_offset + sum.bytes) {
      inner.span = nullptr;
    }
    inner.sums[i] = child.sum;
    sum = sum + inner.sums[i];
  }
  inner.sum = sum;
}

// Entries [begin, end) of `e` as one node; `reuse` is taken when it is of the right kind.
NodePtr pack(Entries& e, std::size_t begin, std::size_t end, NodePtr reuse) {
  if (e.height == 0) {
    auto leaf = reuse ? std::static_pointer_cast<Leaf>(reuse) : std::make_shared<Leaf>();
    std::move(e.pieces.begin() + begin, e.pieces.begin() + end, leaf->pieces.begin());
    for (std::size_t i = end - begin; i < leaf->count; ++i) {
      leaf->pieces[i] = Piece{};
    }
    leaf->height = 0;
    leaf->count = static_cast<std::uint8_t>(end - begin);
    refresh(*leaf);
    return leaf;
  }
  auto inner = reuse ? std::static_pointer_cast<Inner>(reuse) : std::make_shared<Inner>();
  std::move(e.children.begin() + begin, e.children.begin() + end, inner->children.begin());
  for (std::size_t i = end - begin; i < inner->count; ++i) {
    inner->children[i] = nullptr;
  }
  inner->height = e.height;
  inner->count = static_cast<std::uint8_t>(end - begin);
  refresh(*inner);
  return inner;
}

// The entries as evenly filled nodes: one when they fit, else as few as hold them, each at
// least half full.
std::vector<NodePtr> split(Entries& e, NodePtr reuse) {
  std::vector<NodePtr> nodes;
  const std::size_t n = e.size();
  if (n == 0) {
    return nodes;
  }
  const std::size_t parts = (n + fanout - 1) / fanout;
  for (std::size_t p = 0, begin = 0; p < parts; ++p) {
    const std::size_t end = n * (p + 1) / parts;
    nodes.push_back(pack(e, begin, end, p == 0 ? reuse : nullptr));
    begin = end;
  }
  return nodes;
}

std::vector<NodePtr> merge(const NodePtr& a, const NodePtr& b, std::size_t leaf);

// Merges children that hold too few entries with a neighbour until none does or one is left.
void fill(std::vector<NodePtr>& children, std::size_t leaf) {
  for (std::size_t i = 0; i < children.size() && children.size() > 1;) {
    if (children[i]->count >= min_fill) {
      ++i;
      continue;
    }
    const std::size_t left = i + 1 < children.size() ? i : i - 1;
    std::vector<NodePtr> merged = merge(children[left], children[left + 1], leaf);
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(left),
                   children.begin() + static_cast<std::ptrdiff_t>(left) + 2);
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(left), merged.begin(),
                    merged.end());
    i = left;
    if (merged.size() == 2) {
      i = left + 2;  // both are at least half full now
    }
  }
}

// Joins neighbouring pieces of one block, so typing at one place makes one piece.
void join_pieces(std::vector<Piece>& pieces, std::size_t leaf) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (out > 0 && joinable(pieces[out - 1], pieces[i], leaf)) {
      pieces[out - 1] = join(pieces[out - 1], pieces[i]);
    } else {
      pieces[out++] = std::move(pieces[i]);
    }
  }
  pieces.resize(out);
}

// The entries of two neighbouring nodes of one height as one or two nodes; their subtrees may
// lack entries where they meet, which is mended on the way down.
std::vector<NodePtr> merge(const NodePtr& a, const NodePtr& b, std::size_t leaf) {
  Entries e = entries_of(*a);
  Entries more = entries_of(*b);
  if (e.height == 0) {
    e.pieces.insert(e.pieces.end(), more.pieces.begin(), more.pieces.end());
    join_pieces(e.pieces, leaf);
  } else {
    e.children.insert(e.children.end(), more.children.begin(), more.children.end());
    fill(e.children, leaf);
  }
  return split(e, nullptr);
}

std::vector<NodePtr> edit_leaf(NodePtr node, std::size_t begin, std::size_t end,
                               const std::vector<Piece>& inserted, std::size_t leaf) {
  Leaf& l = as_leaf(*node);
  Entries e;
  e.pieces.reserve(l.count + inserted.size() + 2);
  bool done = false;
  std::size_t at = 0;
  for (std::size_t i = 0; i < l.count; ++i) {
    const Piece& p = l.pieces[i];
    const std::size_t p_end = at + p.length;
    if (p_end <= begin) {
      e.pieces.push_back(p);
    } else {
      if (!done) {
        if (at < begin) {
          e.pieces.push_back(slice(p, 0, begin - at));
        }
        e.pieces.insert(e.pieces.end(), inserted.begin(), inserted.end());
        done = true;
      }
      if (p_end > end) {
        e.pieces.push_back(slice(p, std::max(end, at) - at, p.length));
      }
    }
    at = p_end;
  }
  if (!done) {
    e.pieces.insert(e.pieces.end(), inserted.begin(), inserted.end());
  }
  join_pieces(e.pieces, leaf);
  return split(e, std::move(node));
}

// The child of `inner` where `byte` lies: the first that ends after it, or the last.
std::size_t child_at(const Inner& inner, std::size_t byte, std::size_t& start) {
  start = 0;
  for (std::size_t i = 0; i + 1 < inner.count; ++i) {
    if (start + inner.sums[i].bytes > byte) {
      return i;
    }
    start += inner.sums[i].bytes;
  }
  return inner.count - 1U;
}

std::vector<NodePtr> edit_inner(NodePtr node, std::size_t begin, std::size_t end,
                                const std::vector<Piece>& inserted, std::size_t leaf) {
  Inner& inner = as_inner(*node);
  std::size_t first_start = 0;
  const std::size_t first = child_at(inner, begin, first_start);
  std::size_t last_start = first_start;
  std::size_t last = first;
  if (end > begin) {
    last = child_at(inner, end - 1, last_start);
  }
  Entries e;
  e.height = inner.height;
  e.children.assign(inner.children.begin(), inner.children.begin() + first);
  const std::size_t first_end = first == last ? end : first_start + inner.sums[first].bytes;
  for (NodePtr& child : edit(make_unique(inner.children[first]), begin - first_start,
                             first_end - first_start, inserted, leaf)) {
    e.children.push_back(std::move(child));
  }
  if (last != first) {
    for (NodePtr& child : edit(make_unique(inner.children[last]), 0, end - last_start, {}, leaf)) {
      e.children.push_back(std::move(child));
    }
  }
  e.children.insert(e.children.end(), inner.children.begin() + last + 1,
                    inner.children.begin() + inner.count);
  fill(e.children, leaf);
  return split(e, std::move(node));
}

// `b` (a tree lower than `a`) joined after (or before) the last (first) subtree of `a` at its
// height: the nodes that take `a`'s place, each well filled, or one.
std::vector<NodePtr> attach(const NodePtr& a, const NodePtr& b, bool after, std::size_t leaf) {
  Entries e = entries_of(*a);
  std::vector<NodePtr> joined{b};
  if (a->height > b->height + 1) {
    joined = attach(after ? e.children.back() : e.children.front(), b, after, leaf);
    if (after) {
      e.children.pop_back();
    } else {
      e.children.erase(e.children.begin());
    }
  }
  e.children.insert(after ? e.children.end() : e.children.begin(), joined.begin(), joined.end());
  fill(e.children, leaf);
  return split(e, nullptr);
}

// The root over some children of one node, or null.
NodePtr root_over(std::uint8_t height, std::vector<NodePtr> children) {
  if (children.empty()) {
    return nullptr;
  }
  Entries e;
  e.height = height;
  e.children = std::move(children);
  return grow(split(e, nullptr));
}

}  // namespace

void refresh(Node& node) {
  if (node.height == 0) {
    refresh(as_leaf(node));
  } else {
    refresh(as_inner(node));
  }
}

NodePtr make_unique(const NodePtr& node) {
  if (node.use_count() == 1) {
    return node;
  }
  if (node->height == 0) {
    return std::make_shared<Leaf>(as_leaf(*node));
  }
  return std::make_shared<Inner>(as_inner(*node));
}

std::vector<NodePtr> edit(NodePtr node, std::size_t begin, std::size_t end,
                          const std::vector<Piece>& pieces, std::size_t leaf) {
  if (node->height == 0) {
    return edit_leaf(std::move(node), begin, end, pieces, leaf);
  }
  return edit_inner(std::move(node), begin, end, pieces, leaf);
}

NodePtr grow(std::vector<NodePtr> nodes) {
  while (nodes.size() > 1) {
    Entries e;
    e.height = static_cast<std::uint8_t>(nodes.front()->height + 1);
    e.children = std::move(nodes);
    nodes = split(e, nullptr);
  }
  if (nodes.empty()) {
    return nullptr;
  }
  NodePtr root = std::move(nodes.front());
  while (root->height > 0 && root->count == 1) {
    root = as_inner(*root).children[0];
  }
  return root;
}

void Builder::add(Piece piece) {
  if (piece.length == 0) {
    return;
  }
  pieces_.push_back(std::move(piece));
  if (pieces_.size() == 2 * fanout) {
    Entries e;
    e.pieces.assign(std::make_move_iterator(pieces_.begin()),
                    std::make_move_iterator(pieces_.begin() + fanout));
    pieces_.erase(pieces_.begin(), pieces_.begin() + fanout);
    push(0, split(e, nullptr).front());
  }
}

void Builder::push(std::size_t level, NodePtr node) {
  if (levels_.size() == level) {
    levels_.emplace_back();
  }
  std::vector<NodePtr>& pending = levels_[level];
  pending.push_back(std::move(node));
  if (pending.size() == 2 * fanout) {
    Entries e;
    e.height = static_cast<std::uint8_t>(level + 1);
    e.children.assign(pending.begin(), pending.begin() + fanout);
    pending.erase(pending.begin(), pending.begin() + fanout);
    push(level + 1, split(e, nullptr).front());
  }
}

void collect(const Node* node, Range bytes, std::size_t leaf, std::vector<Piece>& out) {
  if (node == nullptr || bytes.begin >= bytes.end) {
    return;
  }
  std::size_t at = 0;
  if (node->height == 0) {
    const Leaf& l = as_leaf(*node);
    for (std::size_t i = 0; i < l.count && at < bytes.end; ++i) {
      const Piece& p = l.pieces[i];
      if (at + p.length > bytes.begin) {
        Piece part = slice(p, std::max(bytes.begin, at) - at,
                           std::min(bytes.end - at, std::size_t{p.length}));
        // A piece from a text with longer leaves is cut to this one's.
        for (std::size_t b = 0; b < part.length;) {
          const std::size_t e = cut(part.view(), b, leaf);
          out.push_back(slice(part, b, e));
          b = e;
        }
      }
      at += p.length;
    }
    return;
  }
  const Inner& inner = as_inner(*node);
  for (std::size_t i = 0; i < inner.count && at < bytes.end; ++i) {
    const std::size_t size = inner.sums[i].bytes;
    if (at + size > bytes.begin) {
      collect(inner.children[i].get(),
              {std::max(bytes.begin, at) - at, std::min(bytes.end - at, size)}, leaf, out);
    }
    at += size;
  }
}

NodePtr Builder::finish() {
  std::vector<NodePtr> nodes;
  Entries e;
  e.pieces = std::move(pieces_);
  for (NodePtr& node : split(e, nullptr)) {
    push(0, std::move(node));
  }
  for (std::size_t level = 0; level < levels_.size(); ++level) {
    Entries up;
    up.height = static_cast<std::uint8_t>(level + 1);
    up.children = std::move(levels_[level]);
    if (level + 1 == levels_.size()) {
      return grow(std::move(up.children));
    }
    for (NodePtr& node : split(up, nullptr)) {
      levels_[level + 1].push_back(std::move(node));
    }
  }
  return nullptr;
}

Found find(const Node* root, Key key, std::size_t target) {
  Found found;
  const Node* node = root;
  while (node->height > 0) {
    const Inner& inner = as_inner(*node);
    std::size_t i = 0;
    for (; i + 1 < inner.count; ++i) {
      const std::size_t k = key_of(inner.sums[i], key);
      if (key_of(found.before, key) + k > target) {
        break;
      }
      found.before = found.before + inner.sums[i];
    }
    node = inner.children[i].get();
  }
  found.leaf = &as_leaf(*node);
  found.leaf_before = found.before;
  std::size_t i = 0;
  for (; i + 1 < found.leaf->count; ++i) {
    const Summary s = found.leaf->pieces[i].summary();
    if (key_of(found.before, key) + key_of(s, key) > target) {
      break;
    }
    found.before = found.before + s;
  }
  found.index = i;
  return found;
}

}  // namespace textbuf

namespace textbuf {

NodePtr concat(NodePtr a, NodePtr b, std::size_t leaf) {
  if (!a || !b) {
    return a ? a : b;
  }
  if (a->height == b->height) {
    return grow(merge(a, b, leaf));
  }
  if (a->height > b->height) {
    return grow(attach(a, b, true, leaf));
  }
  return grow(attach(b, a, false, leaf));
}

std::pair<NodePtr, NodePtr> split_at(const NodePtr& node, std::size_t byte, std::size_t leaf) {
  if (!node || byte == 0) {
    return {nullptr, node};
  }
  if (byte >= node->sum.bytes) {
    return {node, nullptr};
  }
  if (node->height == 0) {
    Entries left = entries_of(*node);
    Entries right;
    std::size_t at = 0;
    std::size_t i = 0;
    for (; at + left.pieces[i].length <= byte; ++i) {
      at += left.pieces[i].length;
    }
    right.pieces.assign(left.pieces.begin() + static_cast<std::ptrdiff_t>(i), left.pieces.end());
    left.pieces.resize(i);
    if (byte > at) {
      left.pieces.push_back(slice(right.pieces.front(), 0, byte - at));
      right.pieces.front() = slice(right.pieces.front(), byte - at, right.pieces.front().length);
    }
    return {grow(split(left, nullptr)), grow(split(right, nullptr))};
  }
  const Inner& inner = as_inner(*node);
  std::size_t start = 0;
  const std::size_t i = child_at(inner, byte, start);
  auto [low, high] = split_at(inner.children[i], byte - start, leaf);
  const auto first = inner.children.begin();
  NodePtr before = root_over(inner.height, {first, first + static_cast<std::ptrdiff_t>(i)});
  NodePtr after =
      root_over(inner.height, {first + static_cast<std::ptrdiff_t>(i) + 1, first + inner.count});
  return {concat(std::move(before), std::move(low), leaf),
          concat(std::move(high), std::move(after), leaf)};
}

}  // namespace textbuf
