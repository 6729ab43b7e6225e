#include "oxel_core/widget/word_index.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"
#include "oxel_core/unicode.h"

namespace oxel_core::widget::word_index {

namespace detail {

bool is_word_at(std::string_view text, std::size_t byte, std::size_t& next) {
  const auto lead = static_cast<unsigned char>(text[byte]);
  if (lead < 0x80) {
    next = byte + 1;
    return (lead >= 'a' && lead <= 'z') || (lead >= 'A' && lead <= 'Z') ||
           (lead >= '0' && lead <= '9') || lead == '_';
  }
  next = byte;
  return unicode::is_word_char(base::utf8::decode(text, next));
}

}  // namespace detail

namespace {

constexpr std::size_t bucket_count = 1U << 16U;

using base::utf8::is_continuation;

// The start of the run of word characters that ends at `byte`.
std::size_t word_start_before(std::string_view text, std::size_t byte) {
  while (byte > 0) {
    std::size_t previous = byte - 1;
    while (previous > 0 && is_continuation(text[previous])) {
      --previous;
    }
    std::size_t next = previous;
    if (!detail::is_word_at(text, previous, next)) {
      break;
    }
    byte = previous;
  }
  return byte;
}

// The end of the run of word characters that starts at `byte`.
std::size_t word_end_after(std::string_view text, std::size_t byte) {
  while (byte < text.size()) {
    std::size_t next = byte;
    if (!detail::is_word_at(text, byte, next)) {
      break;
    }
    byte = next;
  }
  return byte;
}

}  // namespace

std::size_t WordIndex::bucket_of(std::string_view word) {
  const auto first = static_cast<unsigned char>(word[0]);
  const auto second = word.size() > 1 ? static_cast<unsigned char>(word[1]) : 0U;
  return (static_cast<std::size_t>(first) << 8U) | second;
}

WordIndex::WordIndex(const WordIndex& other) : counts_(other.counts_) { file_all(); }

WordIndex& WordIndex::operator=(const WordIndex& other) {
  if (this != &other) {
    counts_ = other.counts_;
    file_all();
  }
  return *this;
}

void WordIndex::file_all() {
  buckets_.assign(bucket_count, {});
  for (const Entry& entry : counts_) {
    buckets_[bucket_of(entry.first)].push_back(&entry);
  }
  for (Bucket& bucket : buckets_) {
    std::sort(bucket.begin(), bucket.end(), listed_before);
  }
}

WordIndex::Bucket::iterator WordIndex::place_of(Bucket::iterator first, Bucket::iterator last,
                                                std::size_t count, std::string_view word) {
  return std::lower_bound(
      first, last, std::pair{count, word},
      [](const Entry* entry, const std::pair<std::size_t, std::string_view>& key) {
        return entry->second != key.first ? entry->second > key.first : entry->first < key.second;
      });
}

void WordIndex::clear() {
  counts_.clear();
  buckets_.clear();
}

void WordIndex::build(std::string_view text) {
  // collect_words is the fastest whole-text count there is; its order is not needed here.
  build(completion::collect_words(text));
}

void WordIndex::build(const textbuf::Text& text) { build(completion::collect_words(text)); }

void WordIndex::build(const completion::WordList& words) {
  clear();
  counts_.reserve(words.size());
  buckets_.assign(bucket_count, {});
  // The list is in list order, so every bucket is filed in order as it fills.
  for (const completion::WordCount& entry : words) {
    const Entry& added = *counts_.emplace(entry.word, entry.count).first;
    buckets_[bucket_of(added.first)].push_back(&added);
  }
}

void WordIndex::add(std::string_view word) {
  if (buckets_.empty()) {
    buckets_.resize(bucket_count);
  }
  Bucket& bucket = buckets_[bucket_of(word)];
  if (const auto found = counts_.find(word); found != counts_.end()) {
    // One more occurrence moves the entry towards the front, past the entries whose count it
    // now reaches and whose bytes come after its own.
    const auto from = place_of(bucket.begin(), bucket.end(), found->second, found->first);
    ++found->second;
    const auto to = place_of(bucket.begin(), from, found->second, found->first);
    std::rotate(to, from, from + 1);
    return;
  }
  const auto at = counts_.emplace(std::string(word), 1).first;
  bucket.insert(place_of(bucket.begin(), bucket.end(), 1, at->first), &*at);
}

void WordIndex::remove(std::string_view word) {
  const auto found = counts_.find(word);
  if (found == counts_.end()) {
    return;
  }
  Bucket& bucket = buckets_[bucket_of(word)];
  const auto from = place_of(bucket.begin(), bucket.end(), found->second, found->first);
  if (--found->second == 0) {
    bucket.erase(from);
    counts_.erase(found);
    return;
  }
  // One occurrence fewer moves the entry towards the back.
  const auto to = place_of(from + 1, bucket.end(), found->second, found->first);
  std::rotate(from, from + 1, to);
}

void WordIndex::replace(std::string_view text, std::size_t byte, std::string_view removed,
                        std::size_t inserted_bytes) {
  if (removed.size() + inserted_bytes > text.size() / 2 + 4096) {
    // Most of the text changed: counting it afresh is cheaper than word by word.
    build(text);
    return;
  }
  replace_piece(text, byte, removed, inserted_bytes);
}

void WordIndex::replace(const textbuf::Text& text, std::size_t byte, std::string_view removed,
                        std::size_t inserted_bytes) {
  if (removed.size() + inserted_bytes > text.size() / 2 + 4096) {
    build(text);
    return;
  }
  // A window around the replacement, widened until the words at both its ends lie inside it.
  for (std::size_t margin = 256;; margin *= 4) {
    std::size_t begin = byte - std::min(byte, margin);
    std::size_t end = std::min(text.size(), byte + inserted_bytes + margin);
    while (begin > 0 && is_continuation(text.at(begin))) {
      --begin;
    }
    while (end < text.size() && is_continuation(text.at(end))) {
      ++end;
    }
    const std::string window = text.to_string({begin, end});
    const std::size_t local = byte - begin;
    const bool whole_left = begin == 0 || word_start_before(window, local) > 0;
    const bool whole_right =
        end == text.size() || word_end_after(window, local + inserted_bytes) < window.size();
    if (whole_left && whole_right) {
      replace_piece(window, local, removed, inserted_bytes);
      return;
    }
  }
}

void WordIndex::replace_piece(std::string_view text, std::size_t byte, std::string_view removed,
                              std::size_t inserted_bytes) {
  // Words that merely touch the replaced stretch change too, so both ends widen to the
  // surrounding word characters, which are the same before and after the replacement.
  const std::size_t left = word_start_before(text, byte);
  const std::size_t right = word_end_after(text, byte + inserted_bytes);
  std::string old_piece(text.substr(left, byte - left));
  old_piece += removed;
  old_piece += text.substr(byte + inserted_bytes, right - byte - inserted_bytes);
  for_each_word(old_piece, [this](std::string_view word) { remove(word); });
  for_each_word(text.substr(left, right - left), [this](std::string_view word) { add(word); });
}

std::size_t WordIndex::count(std::string_view word) const {
  const auto found = counts_.find(word);
  return found == counts_.end() ? 0 : found->second;
}

bool WordIndex::listed_before(const Entry* a, const Entry* b) {
  return a->second != b->second ? a->second > b->second : a->first < b->first;
}

completion::WordList WordIndex::copied(const std::vector<const Entry*>& entries) {
  completion::WordList list;
  list.reserve(entries.size());
  for (const Entry* entry : entries) {
    list.push_back(completion::WordCount{entry->first, entry->second});
  }
  return list;
}

completion::WordList WordIndex::list() const {
  std::vector<const Entry*> entries;
  entries.reserve(counts_.size());
  for (const Entry& entry : counts_) {
    entries.push_back(&entry);
  }
  // Pointers are sorted before any word is copied, so each word is made once, in place.
  std::sort(entries.begin(), entries.end(), listed_before);
  return copied(entries);
}

completion::WordList WordIndex::starting_with(std::string_view prefix) const {
  if (prefix.empty()) {
    return list();
  }
  if (buckets_.empty()) {
    return {};
  }
  std::vector<const Entry*> entries;
  if (prefix.size() >= 2) {
    // The bucket is in list order already.
    for (const Entry* entry : buckets_[bucket_of(prefix)]) {
      if (entry->first.starts_with(prefix)) {
        entries.push_back(entry);
      }
    }
    return copied(entries);
  }
  // One byte: the 256 buckets it begins are each in list order; merging them costs a
  // comparison per word and bucket-heap level instead of a sort.
  using Run = std::pair<Bucket::const_iterator, Bucket::const_iterator>;
  const auto later = [](const Run& a, const Run& b) { return listed_before(*b.first, *a.first); };
  std::vector<Run> runs;
  const std::size_t first = bucket_of(prefix) & ~std::size_t{0xFF};
  for (std::size_t second = 0; second < 0x100; ++second) {
    const Bucket& bucket = buckets_[first | second];
    if (!bucket.empty()) {
      runs.emplace_back(bucket.begin(), bucket.end());
    }
  }
  std::make_heap(runs.begin(), runs.end(), later);
  while (!runs.empty()) {
    std::pop_heap(runs.begin(), runs.end(), later);
    Run& run = runs.back();
    entries.push_back(*run.first);
    if (++run.first == run.second) {
      runs.pop_back();
    } else {
      std::push_heap(runs.begin(), runs.end(), later);
    }
  }
  return copied(entries);
}

}  // namespace oxel_core::widget::word_index
