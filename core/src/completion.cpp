#include "oxel_core/completion.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "oxel_core/unicode.h"

namespace oxel_core::completion {

std::size_t char_to_byte(std::string_view text, std::size_t n) {
  std::size_t byte = 0;
  const std::size_t size = text.size();
  while (n > 0 && byte < size) {
    // Eight ASCII bytes are eight characters: skip them in one step.
    if (n >= 8 && byte + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + byte, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        byte += 8;
        n -= 8;
        continue;
      }
    }
    byte += unicode::sequence_length(static_cast<unsigned char>(text[byte]));
    --n;
  }
  return byte < size ? byte : size;
}

namespace {

// Marks the ASCII bytes that are word characters; every other byte is decided by decoding.
constexpr std::array<bool, 256> make_ascii_word_bytes() {
  std::array<bool, 256> table{};
  for (int b = 0; b < 0x80; ++b) {
    table[b] =
        (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_';
  }
  return table;
}

constexpr std::array<bool, 256> kAsciiWordByte = make_ascii_word_bytes();

struct CharStep {
  bool word;
  std::size_t next;  // Byte after the character.
};

// Whether the character at `byte` is a word character, and where the next one starts.
inline CharStep step_char(std::string_view text, std::size_t byte) {
  const auto lead = static_cast<unsigned char>(text[byte]);
  if (lead < 0x80) {
    return {kAsciiWordByte[lead], byte + 1};
  }
  std::size_t next = byte;
  const char32_t c = unicode::decode(text, next);
  return {unicode::is_word_char(c), next};
}

// Start of the character that ends just before `byte` (> 0).
std::size_t previous_char(std::string_view text, std::size_t byte) {
  --byte;
  while (byte > 0 && (static_cast<unsigned char>(text[byte]) & 0xC0) == 0x80) {
    --byte;
  }
  return byte;
}

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

inline std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline std::uint64_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline std::uint64_t mix(std::uint64_t hash, std::uint64_t chunk) {
  hash = (hash ^ chunk) * kMultiplier;
  return hash ^ (hash >> 29);
}

// A multiply-xorshift hash over eight bytes at a time. The last chunk overlaps the
// one before it, so every load has a fixed size and no byte loop is needed; with the
// length mixed in first, the loads still determine the word.
inline std::uint64_t hash_word(std::string_view word) {
  const char* data = word.data();
  const std::size_t size = word.size();
  std::uint64_t hash = mix(kMultiplier, size);
  if (size >= 8) {
    for (std::size_t i = 0; i + 8 < size; i += 8) {
      hash = mix(hash, load64(data + i));
    }
    hash = mix(hash, load64(data + size - 8));
  } else if (size >= 4) {
    hash = mix(hash, load32(data) | (load32(data + size - 4) << 32));
  } else if (size > 0) {
    const auto byte = [&](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(data[i])};
    };
    hash = mix(hash, byte(0) | (byte(size / 2) << 8) | (byte(size - 1) << 16));
  }
  return hash * kMultiplier;
}

// A counted word with its first eight bytes as a big-endian number, which orders
// words as their bytes do: most comparisons of a sort then never read the word.
// Zero padding is safe because no word contains a zero byte.
struct Ranked {
  std::size_t count;
  std::uint64_t head;
  std::string_view word;
};

inline std::uint64_t order_key(std::string_view word) {
  std::uint64_t key = 0;
  const std::size_t n = std::min<std::size_t>(word.size(), 8);
  for (std::size_t i = 0; i < n; ++i) {
    key |= std::uint64_t{static_cast<unsigned char>(word[i])} << (56 - 8 * i);
  }
  return key;
}

// Higher count first, then byte order.
inline bool ranks_before(const Ranked& a, const Ranked& b) {
  if (a.count != b.count) {
    return a.count > b.count;
  }
  if (a.head != b.head) {
    return a.head < b.head;
  }
  return a.word < b.word;
}

// Open-addressing counts of words. Lookups into a large table are bound by memory
// latency, so words are queued and looked up in batches: queueing hashes a word and
// prefetches its slot, and the batch then finds most slots in cache. Slots are kept
// to 8 bytes for the same reason. Each distinct word is copied once into `spelling_`,
// which stays small and hot, where comparing against the first occurrence in the
// text would miss the cache. An occurrence of a known word never allocates.
class WordCounter {
 public:
  WordCounter() : slots_(kInitialSlots), mask_(kInitialSlots - 1) {}

  void add(std::string_view word) {
    const std::uint64_t hash = hash_word(word);
    __builtin_prefetch(&slots_[hash & mask_]);
    queue_[queued_++] = Queued{word, hash};
    if (queued_ == kBatch) {
      flush();
    }
  }

  void flush() {
    for (std::size_t k = 0; k < queued_; ++k) {
      count(queue_[k].word, queue_[k].hash);
    }
    queued_ = 0;
  }

  // The distinct words in word-list order; the views live as long as the counter.
  std::vector<Ranked> sorted() {
    flush();
    std::vector<Ranked> out;
    out.reserve(entries_.size());
    for (const Entry& entry : entries_) {
      const std::string_view word = spelling_of(entry);
      out.push_back(Ranked{entry.count, order_key(word), word});
    }
    std::sort(out.begin(), out.end(), ranks_before);
    return out;
  }

 private:
  // 32 bits of entry number would need a text of well over 16 GB to overflow.
  struct Slot {
    std::uint32_t tag = 0;    // High half of the word's hash.
    std::uint32_t entry = 0;  // One more than the index into `entries_`; 0 marks an empty slot.
  };

  struct Entry {
    std::size_t offset;  // Into `spelling_`.
    std::size_t size;
    std::size_t count;
  };

  struct Queued {
    std::string_view word;
    std::uint64_t hash;
  };

  static constexpr std::size_t kInitialSlots = 4096;
  static constexpr std::size_t kBatch = 16;

  std::string_view spelling_of(const Entry& entry) const {
    return std::string_view(spelling_).substr(entry.offset, entry.size);
  }

  void count(std::string_view word, std::uint64_t hash) {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.entry == 0) {
        entries_.push_back(Entry{spelling_.size(), word.size(), 1});
        spelling_ += word;
        slot = Slot{tag, static_cast<std::uint32_t>(entries_.size())};
        if (entries_.size() * 2 > slots_.size()) {
          grow();
        }
        return;
      }
      if (slot.tag == tag) {
        Entry& entry = entries_[slot.entry - 1];
        if (spelling_of(entry) == word) {
          ++entry.count;
          return;
        }
      }
    }
  }

  // Doubles the table and rehashes the distinct words, which are few next to the text.
  void grow() {
    slots_.assign(slots_.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (std::size_t n = 0; n < entries_.size(); ++n) {
      const std::uint64_t hash = hash_word(spelling_of(entries_[n]));
      std::size_t i = hash & mask_;
      while (slots_[i].entry != 0) {
        i = (i + 1) & mask_;
      }
      slots_[i] = Slot{static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(n + 1)};
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_;
  std::vector<Entry> entries_;
  std::string spelling_;
  std::array<Queued, kBatch> queue_;
  std::size_t queued_ = 0;
};

// The piece being read: it began at byte `start` and has `chars` characters so far.
struct Piece {
  std::size_t start = 0;
  std::size_t chars = 0;
};

// Counts the piece if it ends at byte `end` long enough, and starts the next one at `next`.
inline void end_piece(std::string_view text, std::size_t end, std::size_t next, Piece& piece,
                      WordCounter& counter) {
  if (piece.chars >= 3) {
    counter.add(text.substr(piece.start, end - piece.start));
  }
  piece = {next, 0};
}

constexpr std::size_t kBlock = 64;

// The bits below bit `n`, for n up to 64.
inline std::uint64_t low_bits(int n) {
  return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
}

struct BlockMasks {
  std::uint64_t word;       // Bit i: byte i is an ASCII word character.
  std::uint64_t non_ascii;  // Bit i: byte i is 0x80 or above.
};

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// High bit of each byte of `x` set where lo <= byte <= hi; every byte of `x` is below 0x80,
// so no addition carries into the next byte.
constexpr std::uint64_t bytes_between(std::uint64_t x, unsigned lo, unsigned hi) {
  return (x + kEveryByte * (0x80 - lo)) & ~(x + kEveryByte * (0x7F - hi)) & kHighBits;
}

// Packs the high bit of each byte into one bit per byte, first byte lowest.
constexpr std::uint64_t pack_high_bits(std::uint64_t high) {
  return ((high >> 7) * 0x0102040810204080ULL) >> 56;
}

// Eight bytes at a time: the word test is a handful of additions, not a table look-up per byte.
inline BlockMasks classify_block(const char* data) {
  BlockMasks masks{0, 0};
  for (std::size_t i = 0; i < kBlock; i += 8) {
    std::uint64_t x = load64(data + i);
    if constexpr (std::endian::native == std::endian::big) {
      x = __builtin_bswap64(x);
    }
    const std::uint64_t ascii = x & ~kHighBits;
    const std::uint64_t folded = ascii | kEveryByte * 0x20;  // Upper-case letters to lower.
    const std::uint64_t word = bytes_between(folded, 'a', 'z') | bytes_between(ascii, '0', '9') |
                               bytes_between(ascii, '_', '_');
    masks.word |= pack_high_bits(word) << i;
    masks.non_ascii |= pack_high_bits(x & kHighBits) << i;
  }
  return masks;
}

// Reads an all-ASCII block at byte `pos` from its word mask: one step per run of
// word bytes instead of one per byte, with no branch on each byte.
void scan_ascii_block(std::string_view text, std::size_t pos, std::uint64_t word, Piece& piece,
                      WordCounter& counter) {
  if (word == ~std::uint64_t{0}) {
    piece.chars += kBlock;
    return;
  }
  // The run at the start of the block continues the current piece.
  const int first_gap = std::countr_one(word);
  piece.chars += first_gap;
  end_piece(text, pos + first_gap, pos + first_gap + 1, piece, counter);
  std::uint64_t runs = word & ~low_bits(first_gap + 1);
  while (runs != 0) {
    const int run_start = std::countr_zero(runs);
    const std::uint64_t gaps = ~word & ~low_bits(run_start);
    if (gaps == 0) {
      // The last run goes on into the next block.
      piece = {pos + run_start, kBlock - run_start};
      return;
    }
    const int run_end = std::countr_zero(gaps);
    if (run_end - run_start >= 3) {
      counter.add(text.substr(pos + run_start, run_end - run_start));
    }
    runs &= ~low_bits(run_end + 1);
  }
  piece = {pos + kBlock, 0};
}

// Reads character by character from byte `pos` to at least `limit`; returns where it stopped.
std::size_t scan_chars(std::string_view text, std::size_t pos, std::size_t limit, Piece& piece,
                       WordCounter& counter) {
  while (pos < limit) {
    const CharStep step = step_char(text, pos);
    if (step.word) {
      ++piece.chars;
    } else {
      end_piece(text, pos, step.next, piece, counter);
    }
    pos = step.next;
  }
  return pos;
}

}  // namespace

WordList collect_words(std::string_view text) {
  WordCounter counter;
  Piece piece;
  const std::size_t size = text.size();
  std::size_t pos = 0;
  while (pos < size) {
    if (size - pos >= kBlock) {
      const BlockMasks masks = classify_block(text.data() + pos);
      if (masks.non_ascii == 0) {
        scan_ascii_block(text, pos, masks.word, piece, counter);
        pos += kBlock;
        continue;
      }
    }
    pos = scan_chars(text, pos, std::min(pos + kBlock, size), piece, counter);
  }
  end_piece(text, size, size, piece, counter);
  WordList words;
  const auto counted = counter.sorted();
  words.reserve(counted.size());
  for (const Ranked& ranked : counted) {
    words.push_back(WordCount{std::string(ranked.word), ranked.count});
  }
  return words;
}

Range current_word(std::string_view text, std::size_t caret) {
  const std::size_t at = char_to_byte(text, caret);
  // Only a caret at or past the end needs the character count to be clamped.
  const std::size_t k = at < text.size() ? caret : unicode::count_chars(text);
  std::size_t before = 0;
  for (std::size_t byte = at; byte > 0;) {
    const std::size_t prev = previous_char(text, byte);
    if (!step_char(text, prev).word) {
      break;
    }
    ++before;
    byte = prev;
  }
  std::size_t after = 0;
  for (std::size_t byte = at; byte < text.size();) {
    const CharStep step = step_char(text, byte);
    if (!step.word) {
      break;
    }
    ++after;
    byte = step.next;
  }
  return {k - before, k + after};
}

WordList matches(const WordList& words, std::string_view prefix) {
  WordList out;
  for (const WordCount& entry : words) {
    const std::string_view word = entry.word;
    if (!word.starts_with(prefix)) {
      continue;
    }
    if (word.size() == prefix.size() && entry.count <= 1) {
      continue;
    }
    out.push_back(entry);
  }
  return out;
}

void Suggest::refresh(std::string_view text, std::size_t caret, const WordList& words) {
  if (dismissed) {
    shown = false;
    return;
  }
  const Range range = current_word(text, caret);
  if (range.start == range.end) {
    shown = false;
    return;
  }
  const std::size_t start = char_to_byte(text, range.start);
  const std::size_t end = char_to_byte(text, range.end);
  WordList found = matches(words, text.substr(start, end - start));
  if (found.empty()) {
    shown = false;
    return;
  }
  items.clear();
  items.reserve(found.size());
  for (WordCount& entry : found) {
    items.push_back(std::move(entry.word));
  }
  selected = shown ? std::min(selected, items.size() - 1) : 0;
  shown = true;
}

std::optional<std::size_t> Suggest::accept(std::string& text, std::size_t caret) {
  if (selected >= items.size()) {
    return std::nullopt;
  }
  const Range range = current_word(text, caret);
  const std::size_t start = char_to_byte(text, range.start);
  const std::size_t end = char_to_byte(text, range.end);
  const std::string& word = items[selected];
  text.replace(start, end - start, word);
  shown = false;
  return range.start + unicode::count_chars(word);
}

void Suggest::dismiss() {
  shown = false;
  dismissed = true;
}

}  // namespace oxel_core::completion
