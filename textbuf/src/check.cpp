#include <algorithm>
#include <string>
#include <unordered_set>

#include "access.h"
#include "tree.h"

namespace textbuf {
namespace {

// The summary of some bytes counted one byte at a time, apart from the scan it checks.
Summary count_plainly(std::string_view bytes) {
  Summary s;
  s.bytes = bytes.size();
  std::size_t line = 0;
  for (const char c : bytes) {
    s.chars += (static_cast<unsigned char>(c) & 0xC0U) == 0x80U ? 0 : 1;
    s.tab = s.tab || c == '\t';
    if (c != '\n') {
      ++line;
      continue;
    }
    if (s.feeds++ == 0) {
      s.first = line;
    }
    s.longest = std::max(s.longest, line);
    line = 0;
  }
  s.last = line;
  s.first = s.feeds == 0 ? line : s.first;
  s.longest = std::max(s.longest, line);
  return s;
}

bool same(const Summary& a, const Summary& b) {
  return a.bytes == b.bytes && a.chars == b.chars && a.feeds == b.feeds && a.first == b.first &&
         a.last == b.last && a.longest == b.longest && a.tab == b.tab;
}

// Whether the node names its span rightly, recounted on a copy.
void check_span(const Node& node, std::string& error) {
  Node counted;
  if (node.height == 0) {
    Leaf copy = as_leaf(node);
    refresh(copy);
    counted = copy;
  } else {
    Inner copy = as_inner(node);
    refresh(copy);
    counted = copy;
  }
  if (counted.span != node.span ||
      (node.span != nullptr && counted.span_offset != node.span_offset)) {
    error += "a node's span is wrong; ";
  }
}

// Checks the subtree and returns its summary recounted from its bytes.
Summary check_node(const Node& node, bool root, std::size_t leaf, std::string& error) {
  if (!root && node.count < min_fill) {
    error += "a node holds " + std::to_string(node.count) + " entries; ";
  }
  if (node.count == 0 || node.count > fanout) {
    error += "a node holds no or too many entries; ";
    return {};
  }
  Summary sum;
  if (node.height == 0) {
    const Leaf& l = as_leaf(node);
    for (std::size_t i = 0; i < l.count; ++i) {
      const Piece& p = l.pieces[i];
      if (p.length == 0 || p.length > leaf || p.offset + p.length > p.block->capacity) {
        error += "a piece of " + std::to_string(p.length) + " bytes; ";
      }
      const Summary counted = count_plainly(p.view());
      if (!same(counted, p.summary())) {
        error += "a piece's counts are wrong; ";
      }
      sum = sum + counted;
    }
  } else {
    const Inner& inner = as_inner(node);
    for (std::size_t i = 0; i < inner.count; ++i) {
      const Node& child = *inner.children[i];
      if (child.height + 1 != node.height) {
        error += "a child of the wrong height; ";
        return {};
      }
      const Summary counted = check_node(child, false, leaf, error);
      if (!same(counted, inner.sums[i]) || !same(counted, child.sum)) {
        error += "a child's summary is wrong; ";
      }
      sum = sum + counted;
    }
  }
  if (!same(sum, node.sum)) {
    error += "a node's summary is wrong; ";
  }
  check_span(node, error);
  return sum;
}

// Counts the subtree into `stats`; `last` is the piece before it in the text.
void count(const Node& node, Access::Stats& stats, std::unordered_set<const Block*>& blocks,
           const Piece*& last) {
  ++stats.nodes;
  if (node.height == 0) {
    stats.node_bytes += sizeof(Leaf);
    stats.pieces += node.count;
    for (std::size_t i = 0; i < node.count; ++i) {
      const Piece& p = as_leaf(node).pieces[i];
      if (blocks.insert(p.block.get()).second) {
        stats.block_bytes += p.block->capacity;
      }
      const bool continues =
          last != nullptr && last->block == p.block && last->offset + last->length == p.offset;
      stats.runs += continues ? 0 : 1;
      last = &p;
    }
    return;
  }
  stats.node_bytes += sizeof(Inner);
  for (std::size_t i = 0; i < node.count; ++i) {
    count(*as_inner(node).children[i], stats, blocks, last);
  }
}

}  // namespace

std::string Access::check(const Text& text) {
  std::string error;
  if (text.root_) {
    if (text.root_->height > 0 && text.root_->count < 2) {
      error += "the root has one child; ";
    }
    check_node(*text.root_, true, text.shape_.leaf, error);
  }
  return error;
}

Access::Stats Access::stats(const Text& text) {
  Stats stats;
  if (text.root_) {
    stats.height = text.root_->height + 1U;
    std::unordered_set<const Block*> blocks;
    const Piece* last = nullptr;
    count(*text.root_, stats, blocks, last);
  }
  return stats;
}

}  // namespace textbuf
