#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "access.h"
#include "tree.h"

namespace textbuf {
namespace {

// A subtree that compaction weighs and re-lays as a whole: where it starts, its bytes, and in
// how many stretches of contiguous bytes they lie.
struct Region {
  std::size_t begin = 0;
  std::size_t bytes = 0;
  std::size_t stretches = 0;
  bool chosen = false;
};

// How large a region and the block it is laid into may be: a block, or the bytes of one full
// node of pieces when leaves are long beside the blocks. At most 2 GiB, as pieces count their
// offsets in 32 bits.
std::size_t region_limit(const Shape& shape) {
  return std::min(std::max(shape.block, fanout * shape.leaf), std::size_t{1} << 31);
}

// Whether `b`'s bytes go on where `a`'s end. A block ending where the next one starts is no
// jump worth mending: block after block is how a loaded file lies. A block may end in the first
// bytes of a sequence that the next one repeats whole.
bool continues(const Piece& a, const Piece& b) {
  const std::size_t end = a.offset + a.length;
  if (a.block == b.block) {
    return end == b.offset;
  }
  return b.offset == 0 && end + 4 > a.block->used.load(std::memory_order_relaxed);
}

// Counts the stretches of the pieces under `node`; `last` is the piece before them, or null.
void count_stretches(const Node& node, const Piece*& last, std::size_t& stretches) {
  if (node.height > 0) {
    const Inner& inner = as_inner(node);
    for (std::size_t i = 0; i < inner.count; ++i) {
      count_stretches(*inner.children[i], last, stretches);
    }
    return;
  }
  const Leaf& leaf = as_leaf(node);
  for (std::size_t i = 0; i < leaf.count; ++i) {
    if (last == nullptr || !continues(*last, leaf.pieces[i])) {
      ++stretches;
    }
    last = &leaf.pieces[i];
  }
}

// The regions of the subtree `node`, which starts at byte `begin`, in text order: the largest
// subtrees of at most `limit` bytes, or single nodes of pieces.
void survey(const Node& node, std::size_t begin, std::size_t limit, std::vector<Region>& out) {
  if (node.height == 0 || node.sum.bytes <= limit) {
    Region region{begin, node.sum.bytes, 1, false};
    if (node.span == nullptr) {
      const Piece* last = nullptr;
      region.stretches = 0;
      count_stretches(node, last, region.stretches);
    }
    out.push_back(region);
    return;
  }
  const Inner& inner = as_inner(node);
  for (std::size_t i = 0; i < inner.count; ++i) {
    survey(*inner.children[i], begin, limit, out);
    begin += inner.sums[i].bytes;
  }
}

// A region is worth copying when its stretches are short beside the region: a stray edit or
// two in a megabyte leaves it as it is, a scatter of replaced pieces does not. Four stretches
// at least, so that a region laid afresh always gives fewer runs, even when the runs on either
// side of it went on into it before.
bool fragmented(const Region& r, std::size_t limit) {
  return r.stretches >= 4 && r.bytes < r.stretches * (limit / 8);
}

// How short a region's stretches are on average, in powers of two: regions of one class count
// as equally fragmented.
int stretch_class(const Region& r) { return std::bit_width(r.bytes / r.stretches); }

// Marks the most fragmented regions (the shortest stretches first) until `budget` bytes are
// chosen, and at least one; returns how many fragmented ones are left unchosen. Regions of one
// class go in text order, so that those chosen together tend to be neighbours and share a
// block, rather than lie scattered among regions laid out later.
std::size_t choose(std::vector<Region>& regions, std::size_t limit, std::size_t budget) {
  std::vector<Region*> candidates;
  for (Region& r : regions) {
    if (fragmented(r, limit)) {
      candidates.push_back(&r);
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Region* a, const Region* b) {
    return stretch_class(*a) < stretch_class(*b);
  });
  std::size_t chosen_bytes = 0;
  std::size_t left = 0;
  for (Region* r : candidates) {
    if (chosen_bytes > 0 && chosen_bytes + r->bytes > budget) {
      ++left;
      continue;
    }
    r->chosen = true;
    chosen_bytes += r->bytes;
  }
  return left;
}

// The pieces of `bytes` of the text copied in order into one new block, their counts kept and
// neighbours joined up to a leaf's length.
std::vector<Piece> relay(const Node* root, Range bytes, std::size_t leaf) {
  std::vector<Piece> pieces;
  collect(root, bytes, leaf, pieces);
  auto block = std::make_shared<Block>(bytes.size());
  std::size_t offset = 0;
  std::size_t out = 0;
  for (Piece& p : pieces) {
    std::memcpy(block->bytes.get() + offset, p.view().data(), p.length);
    Piece moved = p;
    moved.block = block;
    moved.offset = static_cast<std::uint32_t>(offset);
    offset += p.length;
    if (out > 0 && joinable(pieces[out - 1], moved, leaf)) {
      pieces[out - 1] = join(pieces[out - 1], moved);
    } else {
      pieces[out++] = std::move(moved);
    }
  }
  pieces.resize(out);
  block->used = offset;
  return pieces;
}

// Whether a piece under `node` lies in `block`.
bool refers_to(const Node& node, const Block* block) {
  if (node.span != nullptr) {
    return node.span == block;
  }
  if (node.height > 0) {
    const Inner& inner = as_inner(node);
    return std::any_of(inner.children.begin(), inner.children.begin() + inner.count,
                       [&](const NodePtr& child) { return refers_to(*child, block); });
  }
  const Leaf& leaf = as_leaf(node);
  return std::any_of(leaf.pieces.begin(), leaf.pieces.begin() + leaf.count,
                     [&](const Piece& p) { return p.block.get() == block; });
}

}  // namespace

Compaction Text::compact(std::size_t budget) {
  Compaction done;
  if (!root_) {
    return done;
  }
  shape_ = Access::normal(shape_);
  const std::size_t limit = region_limit(shape_);
  std::vector<Region> regions;
  survey(*root_, 0, limit, regions);
  done.left = choose(regions, limit, budget);
  done.regions = static_cast<std::size_t>(
      std::count_if(regions.begin(), regions.end(), [](const Region& r) { return r.chosen; }));
  // Chosen neighbours share one block up to the limit, so that runs go on across them.
  for (std::size_t i = 0; i < regions.size();) {
    if (!regions[i].chosen) {
      ++i;
      continue;
    }
    Range group{regions[i].begin, regions[i].begin + regions[i].bytes};
    for (++i; i < regions.size() && regions[i].chosen && group.size() + regions[i].bytes <= limit;
         ++i) {
      group.end += regions[i].bytes;
    }
    Access::splice(*this, group, relay(root_.get(), group, shape_.leaf));
    done.copied += group.size();
  }
  // A growing block that no piece of this text refers to any more is left to the copies that
  // still do; typing here starts a new one.
  if (add_ && done.copied > 0 && !refers_to(*root_, add_.get())) {
    add_.reset();
  }
  return done;
}

}  // namespace textbuf
