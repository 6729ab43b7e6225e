#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "tree.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace textbuf {
namespace {

using base::utf8::is_continuation;

// The length of the valid UTF-8 sequence at `i`, or 0 when it is not valid, as the one codec
// of the program spans them.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  const base::utf8::Sequence sequence = base::utf8::sequence_at(s, i);
  return sequence.valid ? sequence.length : 0;
}

// Line feeds, as they are met: the lengths of the lines between them.
struct Lines {
  std::size_t feeds = 0;
  std::size_t first = 0;
  std::size_t longest = 0;
  std::size_t after = 0;  // the byte after the last line feed
  void feed(std::size_t at) {
    if (feeds == 0) {
      first = at;
    }
    longest = std::max(longest, at - after);
    after = at + 1;
    ++feeds;
  }
};

// Validates bytes [from, to) of `s` (to <= s.size()), starting at a sequence's start; returns
// where the next sequence starts (possibly past `to`), and marks the first invalid one.
std::size_t validate(std::string_view s, std::size_t from, std::size_t to, std::size_t& invalid) {
  while (from < to) {
    const std::size_t length = sequence_length(s, from);
    if (length == 0) {
      invalid = std::min(invalid, from);
      return s.size();
    }
    from += length;
  }
  return from;
}

// What a scan has counted so far.
struct Tally {
  Lines lines;
  std::size_t continuation = 0;
  std::size_t invalid = 0;  // where the first invalid sequence starts, or the size
  std::size_t next = 0;     // where the next sequence to validate starts
  bool tab = false;
};

// Validates the sequences that start in the block at `i` at the bytes of `high` (those with
// the high bit): ASCII bytes are whole sequences and need no look.
inline void validate_block(std::string_view s, std::size_t i, std::size_t width, unsigned high,
                           Tally& t) {
  // Bits from `from` on: below it lie bytes of a sequence already checked.
  const auto from_bit = [&](std::size_t from) {
    return from <= i ? high : from - i >= width ? 0U : high & ~((1U << (from - i)) - 1U);
  };
  if (t.invalid != s.size()) {
    return;
  }
  for (unsigned m = from_bit(t.next); m != 0; m = from_bit(t.next)) {
    const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(m));
    const std::size_t length = sequence_length(s, at);
    if (length == 0) {
      t.invalid = at;
      t.next = s.size();
      return;
    }
    t.next = at + length;
  }
}

// The sixteen or thirty-two bytes at `i` with these bit masks (bit k for byte i + k): line
// feeds, tabs, bytes with the high bit, and continuation bytes.
// - Line lengths take only the first and last line feed of a block: a line between two feeds
//   of one block is shorter than the block, which matters only while every line so far is.
//   Without branches on the feeds, text with lines of any length runs at one speed.
inline void tally_block(std::string_view s, std::size_t i, std::size_t width, unsigned feeds,
                        unsigned tabs, unsigned high, unsigned continuation, Tally& t) {
  t.tab = t.tab || tabs != 0;
  if (high != 0) {
    t.continuation += static_cast<std::size_t>(__builtin_popcount(continuation));
    validate_block(s, i, width, high, t);
  }
  Lines& lines = t.lines;
  if (lines.longest < width) {
    for (; feeds != 0; feeds &= feeds - 1) {
      lines.feed(i + static_cast<std::size_t>(__builtin_ctz(feeds)));
    }
    return;
  }
  const std::size_t any = 0 - static_cast<std::size_t>(feeds != 0);  // all ones or zero
  const std::size_t first = i + static_cast<std::size_t>(__builtin_ctz(feeds | (1U << 31)));
  const std::size_t last = i + 31 - static_cast<std::size_t>(__builtin_clz(feeds | 1U));
  lines.longest = std::max(lines.longest, (first - lines.after) & any);
  lines.after = (lines.after & ~any) | ((last + 1) & any);
  lines.feeds += static_cast<std::size_t>(__builtin_popcount(feeds));
}

#if defined(__x86_64__)
// Loading a file spends most of its own time here: thirty-two bytes at a time where the
// processor has AVX2, else sixteen; the rest byte by byte. Returns the bytes done.
__attribute__((target("avx2,popcnt,bmi,lzcnt"))) std::size_t scan_avx2(std::string_view s,
                                                                       Tally& out) {
  // A copy the compiler keeps in registers: the text's bytes may alias `out`.
  Tally t = out;
  const __m256i feed = _mm256_set1_epi8('\n');
  const __m256i tab = _mm256_set1_epi8('\t');
  // Continuation bytes are 0x80..0xBF, the signed bytes below -64.
  const __m256i lead_min = _mm256_set1_epi8(-64);
  std::size_t i = 0;
  for (; i + 32 <= s.size(); i += 32) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.data() + i));
    tally_block(s, i, 32, static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, feed))),
                static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, tab))),
                static_cast<unsigned>(_mm256_movemask_epi8(v)),
                static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(lead_min, v))), t);
  }
  out = t;
  return i;
}

std::size_t scan_sse2(std::string_view s, Tally& out) {
  Tally t = out;
  const __m128i feed = _mm_set1_epi8('\n');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i lead_min = _mm_set1_epi8(-64);
  std::size_t i = 0;
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    tally_block(s, i, 16, static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, feed))),
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, tab))),
                static_cast<unsigned>(_mm_movemask_epi8(v)),
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, lead_min))), t);
  }
  out = t;
  return i;
}
#endif

}  // namespace

Scan scan(std::string_view s) {
  Tally t;
  t.invalid = s.size();
  std::size_t i = 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  i = avx2 ? scan_avx2(s, t) : scan_sse2(s, t);
#endif
  for (std::size_t k = i; k < s.size(); ++k) {
    const char c = s[k];
    if (c == '\n') {
      t.lines.feed(k);
    } else if (c == '\t') {
      t.tab = true;
    } else if (is_continuation(c)) {
      ++t.continuation;
    }
  }
  if (t.invalid == s.size() && t.next < s.size()) {
    validate(s, std::max(t.next, i), s.size(), t.invalid);
  }
  Scan result;
  result.valid = t.invalid;
  Counts& c = result.counts;
  const Lines& lines = t.lines;
  c.chars = static_cast<std::uint32_t>(s.size() - t.continuation);
  c.feeds = static_cast<std::uint32_t>(lines.feeds);
  c.last = static_cast<std::uint32_t>(s.size() - lines.after);
  c.first = static_cast<std::uint32_t>(lines.feeds == 0 ? s.size() : lines.first);
  c.longest = static_cast<std::uint32_t>(
      std::max({lines.longest, std::size_t{c.last}, std::size_t{c.first}}));
  c.tab = t.tab;
  return result;
}

Summary operator+(const Summary& a, const Summary& b) {
  Summary s;
  s.bytes = a.bytes + b.bytes;
  s.chars = a.chars + b.chars;
  s.feeds = a.feeds + b.feeds;
  s.first = a.feeds == 0 ? a.bytes + b.first : a.first;
  s.last = b.feeds == 0 ? a.last + b.bytes : b.last;
  s.longest = std::max({a.longest, b.longest, a.last + b.first});
  s.tab = a.tab || b.tab;
  return s;
}

Summary Piece::summary() const {
  return {length,      counts.chars,   counts.feeds, counts.first,
          counts.last, counts.longest, counts.tab};
}

Piece make_piece(std::shared_ptr<const Block> block, std::size_t begin, std::size_t end) {
  Piece piece;
  piece.offset = static_cast<std::uint32_t>(begin);
  piece.length = static_cast<std::uint32_t>(end - begin);
  piece.block = std::move(block);
  piece.counts = scan(piece.view()).counts;
  return piece;
}

Piece slice(const Piece& piece, std::size_t begin, std::size_t end) {
  if (begin == 0 && end == piece.length) {
    return piece;
  }
  return make_piece(piece.block, piece.offset + begin, piece.offset + end);
}

bool joinable(const Piece& a, const Piece& b, std::size_t leaf) {
  return a.block == b.block && a.offset + a.length == b.offset && a.length + b.length <= leaf;
}

Piece join(const Piece& a, const Piece& b) {
  const Summary s = a.summary() + b.summary();
  Piece piece = a;
  piece.length = static_cast<std::uint32_t>(s.bytes);
  piece.counts = {static_cast<std::uint32_t>(s.chars),   static_cast<std::uint32_t>(s.feeds),
                  static_cast<std::uint32_t>(s.first),   static_cast<std::uint32_t>(s.last),
                  static_cast<std::uint32_t>(s.longest), s.tab};
  return piece;
}

std::size_t cut(std::string_view bytes, std::size_t begin, std::size_t leaf) {
  if (bytes.size() - begin <= leaf) {
    return bytes.size();
  }
  const std::size_t end = begin + leaf;
  const std::size_t half = leaf / 2;
  const void* feed = memrchr(bytes.data() + begin + half, '\n', leaf - half);
  if (feed != nullptr) {
    return static_cast<std::size_t>(static_cast<const char*>(feed) - bytes.data()) + 1;
  }
  // Back over at most three continuation bytes to the start of a character; a longer run of
  // them is not text, and is cut where it must be.
  for (std::size_t at = end; at > begin && at + 4 > end; --at) {
    if (!is_continuation(bytes[at])) {
      return at;
    }
  }
  return end;
}

std::size_t whole_sequences(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((byte & 0xC0U) == 0x80U) {
      continue;
    }
    const std::size_t length = byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    return length > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

}  // namespace textbuf
