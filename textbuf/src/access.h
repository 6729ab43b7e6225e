// The text's insides for its own sources and its tests: building, splicing pieces, a loader
// with a seam between reading and checking, and a check of every invariant of the tree.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "textbuf/text.h"
#include "tree.h"

namespace textbuf {

struct Access {
  static Shape normal(Shape shape);
  static Text make(NodePtr root, Shape shape, std::shared_ptr<Block> add);
  static const Node* root(const Text& text) { return text.root_.get(); }
  static Shape shape(const Text& text) { return text.shape_; }
  // Puts `bytes` into the text's growing block as pieces, without placing them in the tree.
  static std::vector<Piece> store(Text& text, std::string_view bytes);
  static void splice(Text& text, Range bytes, const std::vector<Piece>& pieces);
  static bool shares_subtrees(const Node* root, Range bytes, std::size_t leaf);
  // Text::load, calling `between(attempt)` after each reading and before the file is checked
  // for changes, so that a test can change it there.
  static std::variant<Text, LoadFailure> load(int fd, Shape shape,
                                              const std::function<void(int)>& between);
  // What is wrong with the tree (counts, fill, heights, piece lengths), or empty.
  static std::string check(const Text& text);
  // The number of levels, pieces, nodes and runs of the whole text (pieces that continue each
  // other in one block counted once), and the bytes the tree and its blocks take.
  struct Stats {
    std::size_t height = 0;
    std::size_t pieces = 0;
    std::size_t runs = 0;
    std::size_t nodes = 0;
    std::size_t node_bytes = 0;
    std::size_t block_bytes = 0;
  };
  static Stats stats(const Text& text);
};

}  // namespace textbuf
