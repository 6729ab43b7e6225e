// Finding the lines longer than a width, or holding a tab, through the per-node line lengths:
// subtrees whose lines are all short and tab-free are passed whole.
#include <cstring>

#include "textbuf/text.h"
#include "tree.h"

namespace textbuf {
namespace {

// A walk through the text in order: the line being read, how many bytes of it came so far and
// whether a tab did, and what is looked for.
struct Walk {
  std::size_t from = 0;
  std::size_t limit = 0;
  std::size_t line = 0;
  std::size_t run = 0;
  bool tab = false;
  bool found = false;

  // The current line ended; true when it is the answer.
  bool close() {
    if (line >= from && (run > limit || tab)) {
      found = true;
      return true;
    }
    ++line;
    run = 0;
    tab = false;
    return false;
  }

  // Reads the bytes of a piece, line by line.
  bool read(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t feed = bytes.find('\n');
      const std::string_view part = bytes.substr(0, feed);
      run += part.size();
      tab = tab || std::memchr(part.data(), '\t', part.size()) != nullptr;
      if (feed == std::string_view::npos) {
        return false;
      }
      if (close()) {
        return true;
      }
      bytes.remove_prefix(feed + 1);
    }
    return false;
  }

  // Takes a whole subtree of summary `s` without looking inside when that decides nothing:
  // true when it did.
  bool pass(const Summary& s) {
    if (s.feeds == 0) {
      run += s.bytes;
      tab = tab || s.tab;
      return true;
    }
    // Every line the subtree ends lies before the one asked from: only where it leaves off counts.
    const bool before = line + s.feeds < from;
    if (!before &&
        (s.tab || s.longest > limit || (line >= from && (run + s.first > limit || tab)))) {
      return false;
    }
    line += s.feeds;
    run = s.last;
    tab = false;
    return true;
  }

  bool visit(const Node& node) {
    if (node.height == 0) {
      const Leaf& leaf = as_leaf(node);
      for (std::size_t i = 0; i < leaf.count; ++i) {
        if (!pass(leaf.pieces[i].summary()) && read(leaf.pieces[i].view())) {
          return true;
        }
      }
      return false;
    }
    const Inner& inner = as_inner(node);
    for (std::size_t i = 0; i < inner.count; ++i) {
      if (!pass(inner.sums[i]) && visit(*inner.children[i])) {
        return true;
      }
    }
    return false;
  }
};

}  // namespace

std::size_t Text::next_long_line(std::size_t line, std::size_t bytes) const {
  if (line >= lines()) {
    return lines();
  }
  Walk walk{line, bytes};
  const bool found = (root_ && walk.visit(*root_)) || walk.close();
  return found ? walk.line : lines();
}

}  // namespace textbuf
