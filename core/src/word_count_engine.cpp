// The word counting behind `collect_words`: the text is read in blocks of 64 bytes through
// word masks, words are counted by key in cache-friendly hash tables with their slots
// prefetched, and the counted words are ranked by a radix sort.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "oxel_core/completion.h"
#include "oxel_core/unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace oxel_core::completion {

namespace {

constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ULL;

inline std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Eight bytes as a big-endian number, so that numbers order as the bytes do.
inline std::uint64_t load_big_endian64(const char* p) {
  const std::uint64_t v = load64(p);
  if constexpr (std::endian::native == std::endian::little) {
    return __builtin_bswap64(v);
  }
  return v;
}

inline std::uint64_t mix(std::uint64_t hash, std::uint64_t chunk) {
  hash = (hash ^ chunk) * multiplier;
  return hash ^ (hash >> 29);
}

// The hash of a word longer than its key: multiply-xorshift over eight bytes at a time.
// The last chunk overlaps the one before it, so every load has a fixed size; with the
// length mixed in first, the loads still determine the word.
inline std::uint64_t hash_long_word(std::string_view word) {
  std::uint64_t hash = mix(multiplier, word.size());
  for (std::size_t i = 0; i + 8 < word.size(); i += 8) {
    hash = mix(hash, load64(word.data() + i));
  }
  hash = mix(hash, load64(word.data() + word.size() - 8));
  return hash * multiplier;
}

// A word's first bytes, zero padded, as big-endian numbers: the key a word is counted and
// sorted by. No word contains a zero byte, so the key of a word that fits in it is the
// word itself, and keys order as the words' first bytes do.
constexpr std::size_t key_chunks = 3;
constexpr std::size_t key_bytes = 8 * key_chunks;
using Key = std::array<std::uint64_t, key_chunks>;

inline bool same_key(const Key& a, const Key& b) {
  return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2])) == 0;
}

inline std::uint64_t finish_hash(std::uint64_t sum) { return (sum ^ (sum >> 29)) * multiplier; }

// The hash of a word that fits in its key. The chunks are multiplied independently, so the
// products are computed in parallel; a word of one chunk needs only the first.
inline std::uint64_t hash_key(const Key& key) {
  return finish_hash(key[0] * multiplier + key[1] * 0xC2B2AE3D27D4EB4FULL +
                     key[2] * 0x165667B19E3779F9ULL);
}

// hash_key of a key of one chunk, with one product.
inline std::uint64_t hash_short_key(const Key& key) { return finish_hash(key[0] * multiplier); }

// The high `bytes` bytes (0 to 8) of a chunk; two shifts, as one of 64 bits is undefined.
inline std::uint64_t high_bytes_mask(std::size_t bytes) {
  const auto half = static_cast<int>(32 - 4 * bytes);
  return ~std::uint64_t{0} << half << half;
}

// The key of one of the last words of `text`: its chunks are loaded ending at the text's
// end, and only a text under eight bytes needs a copy.
[[gnu::noinline]] Key key_near_end(std::string_view text, std::string_view word) {
  Key key{};
  const char* text_end = text.data() + text.size();
  for (std::size_t i = 0; i < key_chunks && 8 * i < word.size(); ++i) {
    const char* chunk = word.data() + 8 * i;
    const std::size_t size = std::min<std::size_t>(word.size() - 8 * i, 8);
    const auto room = static_cast<std::size_t>(text_end - chunk);
    if (room >= 8) {
      key[i] = load_big_endian64(chunk) & high_bytes_mask(size);
    } else if (text.size() >= 8) {
      key[i] = (load_big_endian64(text_end - 8) << (64 - 8 * room)) & high_bytes_mask(size);
    } else {
      std::array<char, 8> bytes{};
      std::memcpy(bytes.data(), chunk, size);
      key[i] = load_big_endian64(bytes.data());
    }
  }
  return key;
}

// The key of `word`, which lies inside `text`, loaded a chunk of eight bytes at a time.
// Away from the text's end every load starts at its chunk, whatever the word's length.
Key key_of(std::string_view text, std::string_view word) {
  const auto room = static_cast<std::size_t>(text.data() + text.size() - word.data());
  if (word.size() <= 8 && room >= 8) {
    return Key{load_big_endian64(word.data()) & high_bytes_mask(word.size()), 0, 0};
  }
  if (room < key_bytes) {
    return key_near_end(text, word);
  }
  Key key;
  for (std::size_t i = 0; i < key_chunks; ++i) {
    const std::size_t rest = word.size() > 8 * i ? word.size() - 8 * i : 0;
    key[i] =
        load_big_endian64(word.data() + 8 * i) & high_bytes_mask(std::min<std::size_t>(rest, 8));
  }
  return key;
}

// A counted word, in a slot of a counting table and then in the word list's order. Its
// key holds the whole word unless the word is longer than the key.
struct Slot {
  Key key;
  std::uint32_t count;     // Only a text of over 16 GB of one word could overflow it.
  std::uint32_t spelling;  // For a long word, one more than its index in `longs_`; else 0.
};

// Asks for huge pages for the whole huge pages inside `size` bytes at `storage`; only a
// hint, without which everything works the same, only slower.
void advise_huge_pages([[maybe_unused]] void* storage, [[maybe_unused]] std::size_t size) {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(storage);
  const std::uintptr_t first = (begin + huge_page - 1) & ~(huge_page - 1);
  const std::uintptr_t last = (begin + size) & ~(huge_page - 1);
  if (last > first) {
    madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#endif
}

// An open-addressing table: a power of two of slots, an empty one with a zero first chunk
// (no word is empty), each word in the first slot from its hash's home on that is free.
// The slots are aligned to cache lines, so that a look-up reads the one line its slot is
// in. They come from calloc, which does not clear again the memory that the system has
// just cleared. A large table's look-ups land on random pages, nearly all of which would
// miss the TLB with small pages, so it asks for huge pages where they fit.
struct Table {
  static constexpr std::uintptr_t cache_line_bytes = 64;

  struct Free {
    void operator()(void* storage) const { std::free(storage); }
  };

  std::unique_ptr<void, Free> storage;
  std::span<Slot> slots;
  int shift;
  std::size_t used = 0;

  explicit Table(std::size_t size)
      : storage(std::calloc(size * sizeof(Slot) + cache_line_bytes, 1)),
        shift(64 - std::countr_zero(size)) {
    if (storage == nullptr) {
      throw std::bad_alloc();
    }
    const auto address = reinterpret_cast<std::uintptr_t>(storage.get());
    slots = std::span<Slot>(
        reinterpret_cast<Slot*>((address + cache_line_bytes - 1) & ~(cache_line_bytes - 1)), size);
    advise_huge_pages(slots.data(), size * sizeof(Slot));
  }

  std::size_t home(std::uint64_t hash) const { return hash >> shift; }
  std::size_t next(std::size_t i) const { return (i + 1) & (slots.size() - 1); }

  void release() {
    slots = {};
    storage.reset();
  }
};

// Counts of words, by key, in two tables. The first words of a text, among which are its
// most frequent ones, go into a small table that stays in cache: most occurrences are
// counted there. The other words go into a large table, sized from the text so that it
// seldom grows. Look-ups are bound by memory latency, so each word is hashed and its slot
// prefetched when it is queued, and it is looked up only some words later, when the slot
// is likely in cache; a word for the large table is queued a second time the same way. A
// word that fits in the key, which nearly every word does, is compared and counted in its
// slot alone; a longer word's bytes are copied once into `spelling_`.
class WordCounter {
  struct Queued {
    std::string_view word;
    Key key;
    std::uint64_t hash;
  };

 public:
  // `text` is the first piece read; `total` the bytes of all pieces, which size the tables.
  WordCounter(std::string_view text, std::size_t total)
      : text_(text),
        // One distinct word per 48 bytes of text is a generous vocabulary; a larger one
        // than the cap starts the table at the cap, from which it grows as needed.
        cold_(std::bit_ceil(std::clamp<std::size_t>(total / 48, min_slots, max_slots))),
        hot_(std::min(hot_slot_count, cold_.slots.size())) {}

  // Moves on to another piece of text; the words still queued point into the one before, so
  // they are counted first.
  void read_from(std::string_view text) {
    finish();
    text_ = text;
  }

  void add(std::string_view word) {
    Queued& queued = hot_queue_[hot_queued_++ % hot_lead];
    if (hot_queued_ > hot_lead) {
      count(queued);
    }
    queued.word = word;
    queued.key = key_of(text_, word);
    queued.hash = word.size() <= 8           ? hash_short_key(queued.key)
                  : word.size() <= key_bytes ? hash_key(queued.key)
                                             : hash_long_word(word);
    __builtin_prefetch(&hot_.slots[hot_.home(queued.hash)]);
  }

  // Counts the words still queued. The tables then hold `used()` counted slots among
  // empty ones, in no particular order.
  void finish() {
    for (std::size_t k = hot_queued_ > hot_lead ? hot_queued_ - hot_lead : 0; k < hot_queued_;
         ++k) {
      count(hot_queue_[k % hot_lead]);
    }
    hot_queued_ = 0;
    for (std::size_t k = cold_queued_ > cold_lead ? cold_queued_ - cold_lead : 0; k < cold_queued_;
         ++k) {
      count_cold(cold_queue_[k % cold_lead]);
    }
    cold_queued_ = 0;
  }

  std::size_t used() const { return hot_.used + cold_.used; }
  std::span<const Slot> hot_slots() const { return hot_.slots; }
  std::span<const Slot> cold_slots() const { return cold_.slots; }

  // The large table's storage, for reuse once its words are copied out.
  std::span<Slot> cold_storage() { return cold_.slots; }

  // Frees both tables, once their words are copied out; the spellings stay.
  void release_tables() {
    hot_.release();
    cold_.release();
  }

  std::string_view long_spelling(const Slot& slot) const {
    const LongWord& entry = longs_[slot.spelling - 1];
    return std::string_view(spelling_).substr(entry.offset, entry.size);
  }

  // The bytes of a word beyond its key.
  std::string_view tail(const Slot& slot) const {
    return slot.spelling == 0 ? std::string_view() : long_spelling(slot).substr(key_bytes);
  }

 private:
  // Where a long word's bytes are kept.
  struct LongWord {
    std::size_t offset;  // Into `spelling_`.
    std::size_t size;
  };

  static constexpr std::size_t min_slots = 256;
  static constexpr std::size_t max_slots = std::size_t{1} << 21;
  // The small table is at most half full, so that a look-up for a word not in it stops soon.
  static constexpr std::size_t hot_slot_count = 16384;
  // How many words ahead of its look-up a word's slot is prefetched, in each table.
  static constexpr std::size_t hot_lead = 8;
  static constexpr std::size_t cold_lead = 16;

  // The slot holding the word, or the free slot where it would go. A word that fits in its
  // key is decided by one test per slot, without branching on which way it ended.
  Slot& find(Table& table, const Queued& queued) const {
    if (queued.word.size() > key_bytes) {
      return find_long(table, queued);
    }
    for (std::size_t i = table.home(queued.hash);; i = table.next(i)) {
      Slot& slot = table.slots[i];
      if ((slot.key[0] == 0) | (same_key(slot.key, queued.key) & (slot.spelling == 0))) {
        return slot;
      }
    }
  }

  [[gnu::noinline]] Slot& find_long(Table& table, const Queued& queued) const {
    for (std::size_t i = table.home(queued.hash);; i = table.next(i)) {
      Slot& slot = table.slots[i];
      if (slot.key[0] == 0 || (same_key(slot.key, queued.key) && slot.spelling != 0 &&
                               long_spelling(slot) == queued.word)) {
        return slot;
      }
    }
  }

  void fill(Table& table, Slot& slot, const Queued& queued) {
    slot = Slot{queued.key, 1, 0};
    if (queued.word.size() > key_bytes) {
      longs_.push_back(LongWord{spelling_.size(), queued.word.size()});
      spelling_ += queued.word;
      slot.spelling = static_cast<std::uint32_t>(longs_.size());
    }
    ++table.used;
  }

  // Counts a word in the small table, or passes it on to the large one once the small
  // table has taken its share. Once full, the small table stays so: no word is in both.
  void count(const Queued& queued) {
    Slot& slot = find(hot_, queued);
    if (slot.key[0] != 0) {
      ++slot.count;
    } else if (hot_.used < hot_.slots.size() / 2) {
      fill(hot_, slot, queued);
    } else {
      // Two lines: a look-up often probes on past its home line.
      const std::size_t home = cold_.home(queued.hash);
      __builtin_prefetch(&cold_.slots[home]);
      __builtin_prefetch(&cold_.slots[(home + 2) & (cold_.slots.size() - 1)]);
      Queued& oldest = cold_queue_[cold_queued_++ % cold_lead];
      if (cold_queued_ > cold_lead) {
        count_cold(oldest);
      }
      oldest = queued;
    }
  }

  void count_cold(const Queued& queued) {
    Slot& slot = find(cold_, queued);
    if (slot.key[0] != 0) {
      ++slot.count;
      return;
    }
    fill(cold_, slot, queued);
    // Three quarters full keeps linear probing short.
    if (cold_.used * 4 > cold_.slots.size() * 3) {
      grow();
    }
  }

  // Doubles the large table.
  [[gnu::noinline]] void grow() {
    Table bigger(cold_.slots.size() * 2);
    bigger.used = cold_.used;
    for (const Slot& slot : cold_.slots) {
      if (slot.key[0] == 0) {
        continue;
      }
      const std::uint64_t hash =
          slot.spelling == 0 ? hash_key(slot.key) : hash_long_word(long_spelling(slot));
      std::size_t i = bigger.home(hash);
      while (bigger.slots[i].key[0] != 0) {
        i = bigger.next(i);
      }
      bigger.slots[i] = slot;
    }
    cold_ = std::move(bigger);
  }

  std::string_view text_;
  Table cold_;
  Table hot_;
  std::vector<LongWord> longs_;
  std::string spelling_;
  // Words queued so far for each table; the last few of them wait in the queue.
  std::array<Queued, hot_lead> hot_queue_;
  std::size_t hot_queued_ = 0;
  std::array<Queued, cold_lead> cold_queue_;
  std::size_t cold_queued_ = 0;
};

// Word-list order of counted words: higher count first, then byte order, which the keys
// decide unless two words share all the bytes of their keys.
class Ranking {
 public:
  explicit Ranking(const WordCounter& counter) : counter_(counter) {}

  bool operator()(const Slot& a, const Slot& b) const {
    return a.count != b.count ? a.count > b.count : bytes_before(a, b);
  }

  // Byte order alone, for words of one count.
  bool bytes_before(const Slot& a, const Slot& b) const {
    for (std::size_t i = 0; i < key_chunks; ++i) {
      if (a.key[i] != b.key[i]) {
        return a.key[i] < b.key[i];
      }
    }
    return counter_.tail(a) < counter_.tail(b);
  }

 private:
  const WordCounter& counter_;
};

// Byte `depth` of a word's key.
inline unsigned key_digit(const Slot& slot, std::size_t depth) {
  return static_cast<unsigned>(slot.key[depth / 8] >> (56 - 8 * (depth % 8))) & 0xFF;
}

// Ranges this small are left to a comparison sort.
constexpr std::size_t small_range = 32;

// Most-significant-digit radix sort of `slots`, all of one count, by their keys' bytes from
// `depth` on, distributing into `spare` (as long) and back. The sorted slots end in `spare`
// when `into_spare`, else in `slots`. Words whose keys are equal are left to the comparison
// sort, which reads their tails.
void sort_keys(std::span<Slot> slots, std::span<Slot> spare, bool into_spare, std::size_t depth,
               const Ranking& ranking) {
  std::array<std::size_t, 256> starts;
  for (;; ++depth) {
    if (slots.size() <= small_range || depth == key_bytes) {
      std::sort(slots.begin(), slots.end(),
                [&ranking](const Slot& a, const Slot& b) { return ranking.bytes_before(a, b); });
      if (into_spare) {
        std::copy(slots.begin(), slots.end(), spare.begin());
      }
      return;
    }
    starts.fill(0);
    for (const Slot& slot : slots) {
      ++starts[key_digit(slot, depth)];
    }
    // A byte all words share splits nothing: go on to the next one.
    if (starts[key_digit(slots.front(), depth)] != slots.size()) {
      break;
    }
  }
  std::size_t sum = 0;
  for (std::size_t& start : starts) {
    start = std::exchange(sum, sum + start);
  }
  std::array<std::size_t, 256> next = starts;
  for (const Slot& slot : slots) {
    spare[next[key_digit(slot, depth)]++] = slot;
  }
  for (std::size_t b = 0; b < 256; ++b) {
    const std::size_t size = next[b] - starts[b];
    if (size == 1 && !into_spare) {
      slots[starts[b]] = spare[starts[b]];
    } else if (size > 1) {
      sort_keys(spare.subspan(starts[b], size), slots.subspan(starts[b], size), !into_spare,
                depth + 1, ranking);
    }
  }
}

// The first distribution of the counted words: by count, highest first, a bucket for
// each count below 255 and one for all higher counts (which are few); then by the key's
// first byte. Empty slots (count 0) come last.
constexpr std::size_t count_buckets = 256;
constexpr std::size_t first_buckets = count_buckets * 256;
constexpr std::size_t empty_bucket = (count_buckets - 1) * 256;

inline std::size_t first_bucket(const Slot& slot) {
  const std::size_t count_bucket = count_buckets - 1 - std::min<std::size_t>(slot.count, 255);
  return count_bucket * 256 + static_cast<std::size_t>(slot.key[0] >> 56);
}

// Where each first bucket starts among the counted words, from the slots of `tables`;
// the empty bucket starts after them all.
std::vector<std::size_t> first_bucket_starts(std::span<const std::span<const Slot>> tables) {
  std::vector<std::size_t> starts(first_buckets + 1, 0);
  for (const std::span<const Slot> table : tables) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      __builtin_prefetch(table.data() + std::min(i + 32, table.size() - 1));
      ++starts[first_bucket(table[i])];
    }
  }
  std::size_t sum = 0;
  for (std::size_t& start : starts) {
    start = std::exchange(sum, sum + start);
  }
  return starts;
}

// Up to this many words are ranked by a comparison sort alone.
constexpr std::size_t few_words = 4096;

// The counted words in word-list order, for a small vocabulary.
std::unique_ptr<Slot[]> rank_few(const WordCounter& counter) {
  auto ranked = std::make_unique_for_overwrite<Slot[]>(counter.used());
  std::size_t used = 0;
  for (const std::span<const Slot> table : {counter.hot_slots(), counter.cold_slots()}) {
    for (const Slot& slot : table) {
      if (slot.key[0] != 0) {
        ranked[used++] = slot;
      }
    }
  }
  std::sort(ranked.get(), ranked.get() + used, Ranking(counter));
  return ranked;
}

// The counted words in word-list order. They are distributed from the tables into their
// first buckets, without a branch on whether a slot is empty: an empty slot is written to
// one spare place past the words. Each bucket is then sorted with `spare` (room for all
// the words, possibly the counter's own storage) to distribute into.
std::unique_ptr<Slot[]> rank_many(const WordCounter& counter, std::span<Slot> spare) {
  const std::span<const Slot> tables[] = {counter.hot_slots(), counter.cold_slots()};
  const std::vector<std::size_t> starts = first_bucket_starts(tables);
  const std::size_t used = counter.used();
  auto ranked = std::make_unique_for_overwrite<Slot[]>(used + 1);
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  for (const std::span<const Slot> table : tables) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      __builtin_prefetch(table.data() + std::min(i + 32, table.size() - 1));
      const Slot& slot = table[i];
      const std::size_t bucket = first_bucket(slot);
      ranked[next[bucket]] = slot;
      next[bucket] += bucket != empty_bucket ? 1 : 0;
    }
  }
  const Ranking ranking(counter);
  const std::span<Slot> words(ranked.get(), used);
  std::sort(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(starts[256]), ranking);
  for (std::size_t bucket = 256; bucket < empty_bucket; ++bucket) {
    const std::size_t size = starts[bucket + 1] - starts[bucket];
    if (size > 1) {
      sort_keys(words.subspan(starts[bucket], size), spare.subspan(starts[bucket], size), false, 1,
                ranking);
    }
  }
  return ranked;
}

// Writes the bytes of a word that fits in its key to `word`. Only padding bytes are zero,
// so each chunk holds as many bytes of the word as it has bytes above its trailing zeros.
void spell_key(const Key& key, std::string& word) {
  std::array<char, key_bytes> bytes;
  std::size_t size = 0;
  for (std::size_t i = 0; i < key_chunks; ++i) {
    std::uint64_t chunk = key[i];
    size += 8 - static_cast<std::size_t>(std::countr_zero(chunk) / 8);
    if constexpr (std::endian::native == std::endian::little) {
      chunk = __builtin_bswap64(chunk);
    }
    std::memcpy(bytes.data() + 8 * i, &chunk, 8);
  }
  word.assign(bytes.data(), size);
}

// The word list of the counted words, built in its final order.
WordList ranked_words(WordCounter& counter) {
  counter.finish();
  const std::size_t used = counter.used();
  std::unique_ptr<Slot[]> ranked;
  if (used <= few_words) {
    ranked = rank_few(counter);
  } else if (counter.cold_storage().size() >= used) {
    ranked = rank_many(counter, counter.cold_storage());
  } else {
    std::vector<Slot> spare(used);
    ranked = rank_many(counter, spare);
  }
  // Before the word list takes its memory, so that the two are never held at once.
  counter.release_tables();
  WordList words(used);
  for (std::size_t n = 0; n < used; ++n) {
    __builtin_prefetch(&ranked[std::min(n + 32, used - 1)]);
    const Slot& slot = ranked[n];
    if (slot.spelling == 0) {
      spell_key(slot.key, words[n].word);
    } else {
      words[n].word = counter.long_spelling(slot);
    }
    words[n].count = slot.count;
  }
  return words;
}

// The piece being read: it began at byte `start` and has `chars` characters so far.
struct Piece {
  std::size_t start = 0;
  std::size_t chars = 0;
};

constexpr std::size_t block_bytes = 64;
// How far ahead of the block being read the text is prefetched.
constexpr std::size_t text_lead = 8 * block_bytes;

// The bits below bit `n`, for n up to 64.
inline std::uint64_t low_bits(std::size_t n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

struct ByteMasks {
  std::uint64_t word;       // Bit i: byte i is an ASCII word character.
  std::uint64_t non_ascii;  // Bit i: byte i is 0x80 or above.
};

#if defined(__SSE2__)

// Sixteen bytes at a time. Bytes of 0x80 and above are negative here and fall outside
// every range.
inline ByteMasks classify_bytes(const char* data) {
  const __m128i case_bit = _mm_set1_epi8(0x20);
  ByteMasks masks{0, 0};
  for (std::size_t i = 0; i < block_bytes; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i lower = _mm_or_si128(x, case_bit);
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
    const __m128i word =
        _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(x, _mm_set1_epi8('_')));
    masks.word |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(word))} << i;
    masks.non_ascii |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(x))} << i;
  }
  return masks;
}

#else

constexpr std::uint64_t every_byte = 0x0101010101010101ULL;
constexpr std::uint64_t high_bits = 0x8080808080808080ULL;

// High bit of each byte of `x` set where lo <= byte <= hi; every byte of `x` is below 0x80,
// so no addition carries into the next byte.
constexpr std::uint64_t bytes_between(std::uint64_t x, unsigned lo, unsigned hi) {
  return (x + every_byte * (0x80 - lo)) & ~(x + every_byte * (0x7F - hi)) & high_bits;
}

// Packs the high bit of each byte into one bit per byte, first byte lowest.
constexpr std::uint64_t pack_high_bits(std::uint64_t high) {
  return ((high >> 7) * 0x0102040810204080ULL) >> 56;
}

// Eight bytes at a time: the word test is a handful of additions, not a table look-up per byte.
inline ByteMasks classify_bytes(const char* data) {
  ByteMasks masks{0, 0};
  for (std::size_t i = 0; i < block_bytes; i += 8) {
    std::uint64_t x = load64(data + i);
    if constexpr (std::endian::native == std::endian::big) {
      x = __builtin_bswap64(x);
    }
    const std::uint64_t ascii = x & ~high_bits;
    const std::uint64_t folded = ascii | every_byte * 0x20;  // Upper-case letters to lower.
    const std::uint64_t word = bytes_between(folded, 'a', 'z') | bytes_between(ascii, '0', '9') |
                               bytes_between(ascii, '_', '_');
    masks.word |= pack_high_bits(word & ~x) << i;
    masks.non_ascii |= pack_high_bits(x & high_bits) << i;
  }
  return masks;
}

#endif

// The bytes at the start of a block that belong to a character begun in the block before.
struct Carry {
  std::size_t bytes = 0;
  bool word = false;
};

// Which bytes of a block are in words, and which start a character.
struct BlockMasks {
  std::uint64_t word;
  std::uint64_t starts;
};

// Decodes the characters of the block at byte `pos` that are not ASCII, one at a time
// as the text's own reading does (an invalid sequence included), and marks their bytes.
BlockMasks decode_non_ascii(std::string_view text, std::size_t pos, const ByteMasks& bytes,
                            Carry& carry) {
  const std::uint64_t carried = low_bits(carry.bytes);
  BlockMasks masks{carry.word ? bytes.word | carried : bytes.word & ~carried, ~carried};
  std::uint64_t pending = bytes.non_ascii & ~carried;
  carry = Carry{};
  while (pending != 0) {
    const auto at = static_cast<std::size_t>(std::countr_zero(pending));
    std::size_t next = pos + at;
    const bool word = unicode::is_word_char(base::utf8::decode(text, next));
    const std::size_t end = next - pos;
    const std::uint64_t span = low_bits(end) & ~low_bits(at);
    masks.word = word ? masks.word | span : masks.word & ~span;
    masks.starts = (masks.starts & ~span) | (std::uint64_t{1} << at);
    if (end > block_bytes) {
      carry = Carry{end - block_bytes, word};
    }
    pending &= ~low_bits(end);
  }
  return masks;
}

// Which bytes of the block at byte `pos` are in words and which start a character. The
// block's last bytes may lie past the text's end; they read as blanks.
BlockMasks block_masks(std::string_view text, std::size_t pos, Carry& carry) {
  ByteMasks bytes;
  if (text.size() - pos >= block_bytes) {
    bytes = classify_bytes(text.data() + pos);
  } else {
    std::array<char, block_bytes> padded;
    padded.fill(' ');
    std::memcpy(padded.data(), text.data() + pos, text.size() - pos);
    bytes = classify_bytes(padded.data());
  }
  if (bytes.non_ascii == 0 && carry.bytes == 0) {
    return BlockMasks{bytes.word, ~std::uint64_t{0}};
  }
  return decode_non_ascii(text, pos, bytes, carry);
}

// Ends the piece at byte `end`, counting it when it is long enough.
inline void end_piece(std::string_view text, std::size_t end, const Piece& piece,
                      WordCounter& counter) {
  if (piece.chars >= 3) {
    counter.add(std::string_view(text.data() + piece.start, end - piece.start));
  }
}

// Reads an all-ASCII block at byte `pos` from its word mask, where every byte is a
// character. Only the runs of at least three bytes are visited, found by shifting the
// mask, so the many short words cost no branch. The run at the block's start ends the
// piece begun before; the run that reaches the block's end begins the next one.
void scan_ascii_block(std::string_view text, std::size_t pos, std::uint64_t word, Piece& piece,
                      WordCounter& counter) {
  if (word == ~std::uint64_t{0}) {
    piece.chars += block_bytes;
    return;
  }
  const auto first_gap = static_cast<std::size_t>(std::countr_one(word));
  piece.chars += first_gap;
  end_piece(text, pos + first_gap, piece, counter);
  const auto last_run = static_cast<std::size_t>(std::countl_one(word));
  const std::uint64_t run_starts = word & ~(word << 1);
  const std::uint64_t three = word & (word >> 1) & (word >> 2);
  std::uint64_t inner =
      run_starts & three & ~low_bits(first_gap) & low_bits(block_bytes - last_run);
  while (inner != 0) {
    const auto start = static_cast<std::size_t>(std::countr_zero(inner));
    const auto size = static_cast<std::size_t>(std::countr_one(word >> start));
    counter.add(std::string_view(text.data() + pos + start, size));
    inner &= inner - 1;
  }
  piece = Piece{pos + block_bytes - last_run, last_run};
}

// Reads a block with characters of several bytes from its masks, as an all-ASCII block is
// read but counting characters, not bytes.
void scan_mixed_block(std::string_view text, std::size_t pos, const BlockMasks& masks, Piece& piece,
                      WordCounter& counter) {
  const std::uint64_t word = masks.word;
  const auto chars = [starts = masks.starts](std::size_t from, std::size_t to) {
    return static_cast<std::size_t>(std::popcount(starts & low_bits(to) & ~low_bits(from)));
  };
  if (word == ~std::uint64_t{0}) {
    piece.chars += chars(0, block_bytes);
    return;
  }
  const auto first_gap = static_cast<std::size_t>(std::countr_one(word));
  piece.chars += chars(0, first_gap);
  end_piece(text, pos + first_gap, piece, counter);
  const auto last_run = static_cast<std::size_t>(std::countl_one(word));
  std::uint64_t inner =
      word & ~(word << 1) & ~low_bits(first_gap) & low_bits(block_bytes - last_run);
  while (inner != 0) {
    const auto start = static_cast<std::size_t>(std::countr_zero(inner));
    const auto size = static_cast<std::size_t>(std::countr_one(word >> start));
    if (chars(start, start + size) >= 3) {
      counter.add(std::string_view(text.data() + pos + start, size));
    }
    inner &= inner - 1;
  }
  piece = Piece{pos + block_bytes - last_run, chars(block_bytes - last_run, block_bytes)};
}

// Counts the words of `text`, a piece that starts and ends outside any word.
void count_piece(std::string_view text, WordCounter& counter) {
  counter.read_from(text);
  Piece piece;
  Carry carry;
  for (std::size_t pos = 0; pos < text.size(); pos += block_bytes) {
    // The hardware's own prefetching of the text falls behind, most of all at page ends.
    __builtin_prefetch(text.data() + std::min(pos + text_lead, text.size() - 1));
    const BlockMasks masks = block_masks(text, pos, carry);
    if (masks.starts == ~std::uint64_t{0}) {
      scan_ascii_block(text, pos, masks.word, piece, counter);
    } else {
      scan_mixed_block(text, pos, masks, piece, counter);
    }
  }
  end_piece(text, text.size(), piece, counter);
}

// Whether byte `c` may end a piece: a character of its own that is not a word character.
inline bool breaks_words(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b < 0x80 &&
         !((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_');
}

// The byte after the last character starting in [from, to) of `text` (both character starts)
// that is not a word character, or 0: where a long stitch without an ASCII word break may still
// be cut.
std::size_t last_break(std::string_view text, std::size_t from, std::size_t to) {
  for (std::size_t byte = to; byte > from;) {
    const std::size_t start = base::utf8::back(text, byte);
    std::size_t next = start;
    if (start < from) {
      break;
    }
    if (!unicode::is_word_char(base::utf8::decode(text, next))) {
      return next;
    }
    byte = start;
  }
  return 0;
}

// A stitch this long is cut at its last break, so that runs without an ASCII word break (a text
// of scripts without spaces) are not gathered whole.
constexpr std::size_t long_stitch = 1 << 16;

}  // namespace

WordList collect_words(std::string_view text) {
  WordCounter counter(text, text.size());
  count_piece(text, counter);
  return ranked_words(counter);
}

// Each run is read where it lies, from its first word break to its last; what lies outside
// them, the words that may cross into a neighbouring run, is gathered into a stitch with the
// neighbours' ends and read from there.
WordList collect_words(const textbuf::Text& text) {
  WordCounter counter({}, text.size());
  std::string stitch;
  std::size_t checked = 0;  // bytes at the stitch's start known to hold no word break
  for (const std::string_view run : text.runs()) {
    const auto first = std::find_if(run.begin(), run.end(), breaks_words);
    if (first == run.end()) {
      stitch.append(run);
      if (stitch.size() > long_stitch) {
        // The last bytes may begin a character that the next run ends.
        std::size_t to = stitch.size() - 4;
        while (to > 0 && base::utf8::is_continuation(stitch[to])) {
          --to;
        }
        const std::size_t cut = last_break(stitch, checked, to);
        if (cut > 0) {
          count_piece(std::string_view(stitch).substr(0, cut), counter);
          // The words queued point into the stitch, which is about to change.
          counter.read_from({});
          stitch.erase(0, cut);
        }
        checked = to - cut;
      }
      continue;
    }
    const auto head = static_cast<std::size_t>(first - run.begin());
    stitch.append(run.substr(0, head));
    count_piece(stitch, counter);
    const auto last = std::find_if(run.rbegin(), run.rend(), breaks_words);
    const auto tail = static_cast<std::size_t>(last - run.rbegin());
    count_piece(run.substr(head, run.size() - tail - head), counter);
    stitch.assign(run.substr(run.size() - tail));
    checked = 0;
  }
  count_piece(stitch, counter);
  counter.read_from({});
  return ranked_words(counter);
}

}  // namespace oxel_core::completion
