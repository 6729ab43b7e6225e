// The completion word counts of an editor's text, kept up to date edit by edit instead of
// being collected from the whole text again, with the word lists completion asks for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "oxel_core/completion.h"
#include "oxel_core/syntax.h"
#include "textbuf/text.h"

namespace oxel_core::widget::word_index {

// Calls `visit(word)` for every word of `text` as `completion::collect_words` counts them:
// maximal runs of at least 3 word characters.
template <class Visit>
void for_each_word(std::string_view text, Visit&& visit);

// Word counts equal to `completion::collect_words` of the text they follow.
// - Counts live in a hash map; lists are sorted only when asked for.
// - Words are also filed by their first two bytes (every word has at least three), so the
//   words with a given prefix are found without visiting the whole vocabulary. Each file is
//   kept in list order as counts change, so a prefix list needs no sorting.
class WordIndex {
 public:
  WordIndex() = default;
  // A copy files its own entries: the buckets point into the map they belong to.
  WordIndex(const WordIndex& other);
  WordIndex& operator=(const WordIndex& other);
  WordIndex(WordIndex&&) noexcept = default;
  WordIndex& operator=(WordIndex&&) noexcept = default;
  ~WordIndex() = default;

  // Counts the words of `text` afresh.
  void build(std::string_view text);
  // Follows one replacement: the bytes [byte, byte + removed.size()) of the old text, which
  // read `removed`, became the bytes [byte, byte + inserted_bytes) of `text`.
  // - Only the words touching the replaced stretch are recounted.
  void replace(std::string_view text, std::size_t byte, std::string_view removed,
               std::size_t inserted_bytes);
  // build and replace over a rope: the text is read in pieces cut between words, and a
  // replacement reads only the words around it.
  void build(const textbuf::Text& text);
  void replace(const textbuf::Text& text, std::size_t byte, std::string_view removed,
               std::size_t inserted_bytes);
  void clear();

  std::size_t count(std::string_view word) const;
  // The number of distinct words.
  std::size_t size() const { return counts_.size(); }
  // Every word in word-list order (count descending, then bytes ascending).
  completion::WordList list() const;
  // The words that start with `prefix`, in word-list order: for a prefix that is a word, the
  // part of `list()` that `completion::matches` looks at.
  completion::WordList starting_with(std::string_view prefix) const;

  friend bool operator==(const WordIndex& a, const WordIndex& b) { return a.counts_ == b.counts_; }

 private:
  using Counts = std::unordered_map<std::string, std::size_t, syntax::WordHash, std::equal_to<>>;
  using Entry = Counts::value_type;

  void file_all();
  // Counts afresh from a word list in list order.
  void build(const completion::WordList& words);
  // replace without the check for a change of most of the text.
  void replace_piece(std::string_view text, std::size_t byte, std::string_view removed,
                     std::size_t inserted_bytes);
  void add(std::string_view word);
  void remove(std::string_view word);
  static std::size_t bucket_of(std::string_view word);
  using Bucket = std::vector<const Entry*>;
  // Count descending, then bytes ascending: the order of a word list.
  static bool listed_before(const Entry* a, const Entry* b);
  // Where an entry with this count and word stands, or would stand, in [first, last), a
  // stretch of a bucket in list order.
  static Bucket::iterator place_of(Bucket::iterator first, Bucket::iterator last, std::size_t count,
                                   std::string_view word);
  static completion::WordList copied(const std::vector<const Entry*>& entries);

  Counts counts_;
  // Pointers to the entries of `counts_` (which stay put as the map grows), by first two bytes.
  std::vector<Bucket> buckets_;
};

namespace detail {
bool is_word_at(std::string_view text, std::size_t byte, std::size_t& next);
}

template <class Visit>
void for_each_word(std::string_view text, Visit&& visit) {
  std::size_t start = 0;
  std::size_t chars = 0;
  std::size_t byte = 0;
  while (byte < text.size()) {
    std::size_t next = byte;
    if (detail::is_word_at(text, byte, next)) {
      chars += 1;
    } else {
      if (chars >= 3) {
        visit(text.substr(start, byte - start));
      }
      chars = 0;
      start = next;
    }
    byte = next;
  }
  if (chars >= 3) {
    visit(text.substr(start));
  }
}

}  // namespace oxel_core::widget::word_index
