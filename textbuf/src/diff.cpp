#include <algorithm>
#include <cstring>

#include "access.h"
#include "tree.h"

namespace textbuf {
namespace {

// The nodes of a tree that start (or end) exactly at one byte, largest first, and the bytes of
// the piece from there to its end (or from its start to there).
struct Place {
  std::array<const Node*, 64> nodes{};
  std::size_t count = 0;
  std::string_view piece;
};

// Where the bytes from `byte` (< root's size) on lie.
Place starting_at(const Node* root, std::size_t byte) {
  Place place;
  std::size_t start = 0;
  const Node* node = root;
  while (true) {
    if (start == byte && place.count < place.nodes.size()) {
      place.nodes[place.count++] = node;
    }
    if (node->height == 0) {
      break;
    }
    const Inner& inner = as_inner(*node);
    std::size_t i = 0;
    while (i + 1 < inner.count && start + inner.sums[i].bytes <= byte) {
      start += inner.sums[i].bytes;
      ++i;
    }
    node = inner.children[i].get();
  }
  const Leaf& leaf = as_leaf(*node);
  std::size_t i = 0;
  while (i + 1 < leaf.count && start + leaf.pieces[i].length <= byte) {
    start += leaf.pieces[i].length;
    ++i;
  }
  place.piece = leaf.pieces[i].view().substr(byte - start);
  return place;
}

// Where the bytes before `end` (> 0) lie.
Place ending_at(const Node* root, std::size_t end) {
  Place place;
  std::size_t stop = root->sum.bytes;
  const Node* node = root;
  while (true) {
    if (stop == end && place.count < place.nodes.size()) {
      place.nodes[place.count++] = node;
    }
    if (node->height == 0) {
      break;
    }
    const Inner& inner = as_inner(*node);
    std::size_t i = inner.count - 1U;
    while (i > 0 && stop - inner.sums[i].bytes >= end) {
      stop -= inner.sums[i].bytes;
      --i;
    }
    node = inner.children[i].get();
  }
  const Leaf& leaf = as_leaf(*node);
  std::size_t i = leaf.count - 1U;
  while (i > 0 && stop - leaf.pieces[i].length >= end) {
    stop -= leaf.pieces[i].length;
    --i;
  }
  const std::string_view piece = leaf.pieces[i].view();
  place.piece = piece.substr(0, piece.size() - (stop - end));
  return place;
}

// Where the first `n` bytes at `a` and `b` first differ, or `n`: memcmp finds the differing
// stretch at its own speed, a byte loop the place within it.
std::size_t first_difference(const char* a, const char* b, std::size_t n) {
  constexpr std::size_t stretch = 4096;
  for (std::size_t at = 0; at < n; at += stretch) {
    const std::size_t size = std::min(stretch, n - at);
    if (std::memcmp(a + at, b + at, size) != 0) {
      return at + static_cast<std::size_t>(std::mismatch(a + at, a + at + size, b + at).first -
                                           (a + at));
    }
  }
  return n;
}

// How many of the `n` bytes before `a` and `b` agree, counted from the end.
std::size_t common_end(const char* a, const char* b, std::size_t n) {
  constexpr std::size_t stretch = 4096;
  for (std::size_t done = 0; done < n; done += stretch) {
    const std::size_t size = std::min(stretch, n - done);
    const char* x = a - done - size;
    const char* y = b - done - size;
    if (std::memcmp(x, y, size) != 0) {
      std::size_t k = 0;
      while (x[size - 1 - k] == y[size - 1 - k]) {
        ++k;
      }
      return done + k;
    }
  }
  return n;
}

// The bytes of the largest node both places share, or 0.
std::size_t shared(const Place& a, const Place& b) {
  for (std::size_t i = 0; i < a.count; ++i) {
    for (std::size_t k = 0; k < b.count; ++k) {
      if (a.nodes[i] == b.nodes[k]) {
        return a.nodes[i]->sum.bytes;
      }
    }
  }
  return 0;
}

// Equal beginnings are compared run by run, so that two loads of one file compare in block-sized
// steps; shared nodes and runs of the same bytes in memory are passed without a look.
std::size_t common_prefix(const Text& older, const Text& newer, std::size_t limit) {
  const Node* a = Access::root(older);
  const Node* b = Access::root(newer);
  std::size_t at = 0;
  while (at < limit) {
    if (const std::size_t skip = shared(starting_at(a, at), starting_at(b, at))) {
      at += std::min(skip, limit - at);
      continue;
    }
    const std::string_view ra = *older.runs({at, limit}).begin();
    const std::string_view rb = *newer.runs({at, limit}).begin();
    const std::size_t n = std::min(ra.size(), rb.size());
    if (ra.data() != rb.data()) {
      const std::size_t same = first_difference(ra.data(), rb.data(), n);
      if (same < n) {
        return at + same;
      }
    }
    at += n;
  }
  return limit;
}

std::size_t common_suffix(const Node* a, const Node* b, std::size_t limit) {
  const std::size_t size_a = a->sum.bytes;
  const std::size_t size_b = b->sum.bytes;
  std::size_t k = 0;
  while (k < limit) {
    const Place pa = ending_at(a, size_a - k);
    const Place pb = ending_at(b, size_b - k);
    if (const std::size_t skip = shared(pa, pb)) {
      k += std::min(skip, limit - k);
      continue;
    }
    const std::size_t n = std::min({pa.piece.size(), pb.piece.size(), limit - k});
    const char* ea = pa.piece.data() + pa.piece.size();
    const char* eb = pb.piece.data() + pb.piece.size();
    if (ea != eb) {
      const std::size_t same = common_end(ea, eb, n);
      if (same < n) {
        return k + same;
      }
    }
    k += n;
  }
  return limit;
}

}  // namespace

std::optional<Difference> diff(const Text& older, const Text& newer) {
  const Node* a = Access::root(older);
  const Node* b = Access::root(newer);
  if (a == b) {
    return std::nullopt;
  }
  const std::size_t size_a = older.size();
  const std::size_t size_b = newer.size();
  if (size_a == 0 || size_b == 0) {
    if (size_a == size_b) {
      return std::nullopt;
    }
    return Difference{0, size_a, size_b};
  }
  const std::size_t shorter = std::min(size_a, size_b);
  const std::size_t prefix = common_prefix(older, newer, shorter);
  if (prefix == size_a && size_a == size_b) {
    return std::nullopt;
  }
  const std::size_t suffix = common_suffix(a, b, shorter - prefix);
  return Difference{prefix, size_a - suffix, size_b - suffix};
}

}  // namespace textbuf
