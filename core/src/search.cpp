#include "oxel_core/search.h"

#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "base/utf8.h"
#include "oxel_core/unicode.h"
#include "textbuf/edit.h"
#include "textbuf/text.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The search never converts the text to characters. Instead every pattern character becomes the
// list of UTF-8 encodings of the text characters it matches; candidates are found by testing two
// well-chosen pattern bytes against sixteen or thirty-two text positions at a time; each
// candidate is verified by comparing encodings; and the characters before a match are counted
// from continuation bytes during the same pass over the text.

namespace oxel_core::search {
namespace {

// The UTF-8 encoding of one text character.
struct Encoding {
  std::array<char, 4> bytes{};
  std::size_t size = 0;
};

// The encodings of every text character that matches one pattern character.
struct PatternChar {
  std::vector<Encoding> encodings;
  std::size_t min_size = 4;
  std::size_t max_size = 0;
};

Encoding encode(char32_t c) {
  std::string utf8;
  base::utf8::append(utf8, c);
  Encoding out;
  out.size = utf8.size();
  std::memcpy(out.bytes.data(), utf8.data(), utf8.size());
  return out;
}

using SetPtr = std::unique_ptr<USet, decltype(&uset_close)>;

// Candidates for the characters with the same full lowercase as `c`: the closure of `c` and
// its lowercase form under case folding, which is a superset of them.
SetPtr case_closure(char32_t c, const std::u32string& lower) {
  SetPtr set(uset_openEmpty(), &uset_close);
  uset_add(set.get(), static_cast<UChar32>(c));
  if (lower.size() == 1) {
    uset_add(set.get(), static_cast<UChar32>(lower[0]));
  } else {
    std::u16string utf16;
    for (const char32_t l : lower) {
      UChar units[2];
      int32_t length = 0;
      U16_APPEND_UNSAFE(units, length, static_cast<UChar32>(l));
      utf16.append(units, static_cast<std::size_t>(length));
    }
    uset_addString(set.get(), utf16.data(), static_cast<int32_t>(utf16.size()));
  }
  uset_closeOver(set.get(), USET_CASE_INSENSITIVE);
  return set;
}

// Every character whose full lowercase mapping equals that of `c`, `c` included.
std::vector<char32_t> equivalents(char32_t c) {
  const std::u32string lower = unicode::lowercase(c);
  std::vector<char32_t> out{c};
  const SetPtr set = case_closure(c, lower);
  const int32_t items = uset_getItemCount(set.get());
  for (int32_t i = 0; i < items; ++i) {
    UChar32 first = 0;
    UChar32 last = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Strings in the closure (such as "ss") are skipped: one text character matches one
    // pattern character.
    if (uset_getItem(set.get(), i, &first, &last, nullptr, 0, &status) != 0) {
      continue;
    }
    for (UChar32 x = first; x <= last; ++x) {
      const auto candidate = static_cast<char32_t>(x);
      if (candidate != c && unicode::lowercase(candidate) == lower) {
        out.push_back(candidate);
      }
    }
  }
  return out;
}

PatternChar pattern_char(char32_t c) {
  PatternChar out;
  for (const char32_t e : equivalents(c)) {
    out.encodings.push_back(encode(e));
    out.min_size = std::min(out.min_size, out.encodings.back().size);
    out.max_size = std::max(out.max_size, out.encodings.back().size);
  }
  return out;
}

std::vector<PatternChar> compile(std::string_view pattern) {
  std::vector<PatternChar> out;
  for (std::size_t byte = 0; byte < pattern.size();) {
    out.push_back(pattern_char(base::utf8::decode(pattern, byte)));
  }
  return out;
}

// Bytes of the text matched by `c` starting at `byte`, or 0.
std::size_t match_forward(std::string_view text, std::size_t byte, const PatternChar& c) {
  for (const Encoding& e : c.encodings) {
    if (e.size <= text.size() - byte &&
        std::memcmp(text.data() + byte, e.bytes.data(), e.size) == 0) {
      return e.size;
    }
  }
  return 0;
}

// Bytes of the text matched by `c` ending at `byte`, or 0.
std::size_t match_backward(std::string_view text, std::size_t byte, const PatternChar& c) {
  for (const Encoding& e : c.encodings) {
    if (e.size <= byte && std::memcmp(text.data() + byte - e.size, e.bytes.data(), e.size) == 0) {
      return e.size;
    }
  }
  return 0;
}

// A match found in the text, as bytes.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The match whose pattern character `anchor` starts at `byte`, if there is one.
std::optional<ByteRange> match_around(std::string_view text, std::size_t byte,
                                      const std::vector<PatternChar>& chars, std::size_t anchor) {
  ByteRange range{byte, byte};
  for (std::size_t i = anchor; i < chars.size(); ++i) {
    const std::size_t size = range.end < text.size() ? match_forward(text, range.end, chars[i]) : 0;
    if (size == 0) {
      return std::nullopt;
    }
    range.end += size;
  }
  for (std::size_t i = anchor; i-- > 0;) {
    const std::size_t size = match_backward(text, range.start, chars[i]);
    if (size == 0) {
      return std::nullopt;
    }
    range.start -= size;
  }
  return range;
}

// ---- Candidate filter ----

constexpr std::size_t max_alternatives = 3;

// A test of the byte at `offset` from a candidate: it passes when, OR-ed with fold[i], it equals
// value[i] for some i. Folding a single differing bit lets one comparison accept both cases of an
// ASCII letter.
struct Probe {
  std::size_t offset = 0;
  std::size_t count = 0;
  std::array<unsigned char, max_alternatives> fold{};
  std::array<unsigned char, max_alternatives> value{};
  double frequency = 1.0;
};

// Rough share in percent of a byte in mostly-English prose and code, to pick the rarest bytes.
double byte_frequency(unsigned char b) {
  constexpr std::array<double, 26> letters = {8.2,  1.5,  2.8, 4.3, 12.7, 2.2,  2.0, 6.1, 7.0,
                                              0.15, 0.77, 4.0, 2.4, 6.7,  7.5,  1.9, 0.1, 6.0,
                                              6.3,  9.1,  2.8, 1.0, 2.4,  0.15, 2.0, 0.1};
  if (b >= 'a' && b <= 'z') {
    return letters[b - 'a'] * 0.7;
  }
  if (b >= 'A' && b <= 'Z') {
    return letters[b - 'A'] * 0.05;
  }
  if (b == ' ') {
    return 15.0;
  }
  if (b == '\n' || (b >= '0' && b <= '9')) {
    return 1.5;
  }
  return b < 0x20 ? 0.05 : b < 0x80 ? 0.5 : 0.2;
}

// A probe accepting exactly `bytes` (distinct), or nothing when it would need too many
// comparisons.
std::optional<Probe> make_probe(std::size_t offset, std::vector<unsigned char> bytes) {
  Probe probe;
  probe.offset = offset;
  probe.frequency = 0.0;
  for (const unsigned char b : bytes) {
    probe.frequency += byte_frequency(b) / 100.0;
  }
  std::sort(bytes.begin(), bytes.end());
  while (!bytes.empty()) {
    if (probe.count == max_alternatives) {
      return std::nullopt;
    }
    const unsigned char x = bytes.front();
    bytes.erase(bytes.begin());
    unsigned char fold = 0;
    // Pair x with a byte differing in one bit: the pair is then exactly the bytes that equal
    // their union once that bit is set.
    const auto mate = std::find_if(bytes.begin(), bytes.end(), [x](unsigned char y) {
      const unsigned diff = static_cast<unsigned>(x ^ y);
      return (diff & (diff - 1)) == 0;
    });
    if (mate != bytes.end()) {
      fold = static_cast<unsigned char>(x ^ *mate);
      bytes.erase(mate);
    }
    probe.fold[probe.count] = fold;
    probe.value[probe.count] = static_cast<unsigned char>(x | fold);
    ++probe.count;
  }
  return probe;
}

// The probes possible with pattern character `anchor` at offset 0: every byte whose offset from
// the anchor is the same in all matches, up to the first character with encodings of unequal
// lengths (its bytes before the shortest end still count).
std::vector<Probe> probes_from(const std::vector<PatternChar>& chars, std::size_t anchor) {
  constexpr std::size_t max_offset = 32;
  std::vector<Probe> out;
  std::size_t offset = 0;
  for (std::size_t i = anchor; i < chars.size() && offset < max_offset; ++i) {
    const PatternChar& c = chars[i];
    for (std::size_t k = 0; k < c.min_size; ++k) {
      std::vector<unsigned char> bytes;
      for (const Encoding& e : c.encodings) {
        const auto b = static_cast<unsigned char>(e.bytes[k]);
        if (std::find(bytes.begin(), bytes.end(), b) == bytes.end()) {
          bytes.push_back(b);
        }
      }
      if (auto probe = make_probe(offset + k, std::move(bytes))) {
        out.push_back(*probe);
      }
    }
    if (c.min_size != c.max_size) {
      break;
    }
    offset += c.min_size;
  }
  return out;
}

// How candidates are found: the pattern character they point at and up to two probes.
struct Plan {
  std::size_t anchor = 0;
  std::size_t probe_count = 0;
  Probe first;
  Probe second;
};

// Estimated work per text byte of scanning with two probes: their comparisons against every
// byte, plus the verification of every position that passes both (a verification costs about
// as much as a thousand comparisons spread over the bytes).
double plan_cost(const Probe& first, const Probe& second, double pass_rate) {
  return static_cast<double>(first.count + second.count) + 1000.0 * pass_rate;
}

// The anchor and probes that should make the scan cheapest.
Plan choose_plan(const std::vector<PatternChar>& chars) {
  Plan best;
  double best_cost = 1e9;
  auto consider = [&](std::size_t anchor, const Probe& first, const Probe& second, double rate) {
    const double cost = plan_cost(first, second, rate);
    if (cost < best_cost) {
      best = Plan{anchor, &first == &second ? 1u : 2u, first, second};
      best_cost = cost;
    }
  };
  for (std::size_t anchor = 0; anchor < chars.size(); ++anchor) {
    const std::vector<Probe> probes = probes_from(chars, anchor);
    for (std::size_t i = 0; i < probes.size(); ++i) {
      // A lone probe is tested twice, which keeps the block scans to one shape.
      consider(anchor, probes[i], probes[i], probes[i].frequency);
      for (std::size_t j = i + 1; j < probes.size(); ++j) {
        consider(anchor, probes[i], probes[j], probes[i].frequency * probes[j].frequency);
      }
    }
  }
  return best;
}

bool passes(std::string_view text, std::size_t byte, const Probe& probe) {
  if (probe.offset >= text.size() - byte) {
    return false;
  }
  const auto b = static_cast<unsigned char>(text[byte + probe.offset]);
  for (std::size_t i = 0; i < probe.count; ++i) {
    if ((b | probe.fold[i]) == probe.value[i]) {
      return true;
    }
  }
  return false;
}

// A byte offset with the number of characters before it.
struct Landmark {
  std::size_t byte = 0;
  std::size_t chars = 0;
};

#if defined(__x86_64__)
// ---- Block scans: sixteen (SSE2) or thirty-two (AVX2) positions at a time.

// Where a block scan stopped: at the first block holding a candidate, or (mask 0) at the first
// block too close to the end for every probed byte to lie inside the text.
struct Stop {
  std::size_t block = 0;
  std::uint32_t mask = 0;  // bit i set: position block + i passed both probes
};

// Continues a block scan from `block`, adding the continuation bytes (10xxxxxx, which start no
// character) of the blocks it passes to `continuations`.
using NextStop = Stop (*)(std::string_view text, std::size_t block, const Plan& plan,
                          std::size_t& continuations);

// Blocks of `width` positions may start below this without probing past the end of the text.
std::size_t block_end(std::size_t size, const Plan& plan, std::size_t width) {
  const std::size_t reach = std::max(plan.first.offset, plan.second.offset) + width;
  return size >= reach ? size - reach + 1 : 0;
}

template <std::size_t N>
inline __m128i hits16(const char* at, const __m128i* fold, const __m128i* value) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  __m128i r = _mm_cmpeq_epi8(_mm_or_si128(v, fold[0]), value[0]);
  for (std::size_t i = 1; i < N; ++i) {
    r = _mm_or_si128(r, _mm_cmpeq_epi8(_mm_or_si128(v, fold[i]), value[i]));
  }
  return r;
}

inline std::size_t lane_sum16(__m128i counters) {
  const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
  return static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
         static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
}

template <std::size_t N1, std::size_t N2>
Stop next_stop_sse2(std::string_view text, std::size_t block, const Plan& plan,
                    std::size_t& continuations) {
  __m128i fold[2][max_alternatives];
  __m128i value[2][max_alternatives];
  for (std::size_t i = 0; i < max_alternatives; ++i) {
    fold[0][i] = _mm_set1_epi8(static_cast<char>(plan.first.fold[i]));
    value[0][i] = _mm_set1_epi8(static_cast<char>(plan.first.value[i]));
    fold[1][i] = _mm_set1_epi8(static_cast<char>(plan.second.fold[i]));
    value[1][i] = _mm_set1_epi8(static_cast<char>(plan.second.value[i]));
  }
  const __m128i top_bits = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i continuation = _mm_set1_epi8(static_cast<char>(0x80));
  const char* data = text.data();
  const std::size_t end = block_end(text.size(), plan, 16);
  while (block < end) {
    // Byte counters overflow after 255 blocks: sum them up at least that often.
    const std::size_t chunk_end = block + std::min<std::size_t>(255 * 16, end - block);
    __m128i counters = _mm_setzero_si128();
    for (; block < chunk_end; block += 16) {
      const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(
          _mm_and_si128(hits16<N1>(data + block + plan.first.offset, fold[0], value[0]),
                        hits16<N2>(data + block + plan.second.offset, fold[1], value[1]))));
      if (mask != 0) {
        continuations += lane_sum16(counters);
        return {block, mask};
      }
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + block));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(_mm_and_si128(v, top_bits), continuation));
    }
    continuations += lane_sum16(counters);
  }
  return {block, 0};
}

template <std::size_t N>
[[gnu::target("avx2")]] inline __m256i hits32(const char* at, const __m256i* fold,
                                              const __m256i* value) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  __m256i r = _mm256_cmpeq_epi8(_mm256_or_si256(v, fold[0]), value[0]);
  for (std::size_t i = 1; i < N; ++i) {
    r = _mm256_or_si256(r, _mm256_cmpeq_epi8(_mm256_or_si256(v, fold[i]), value[i]));
  }
  return r;
}

[[gnu::target("avx2")]] inline std::size_t lane_sum32(__m256i counters) {
  const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
  const __m128i half =
      _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<std::size_t>(_mm_cvtsi128_si64(half)) +
         static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(half, half)));
}

// The same scan as next_stop_sse2, thirty-two positions at a time.
template <std::size_t N1, std::size_t N2>
[[gnu::target("avx2")]] Stop next_stop_avx2(std::string_view text, std::size_t block,
                                            const Plan& plan, std::size_t& continuations) {
  __m256i fold[2][max_alternatives];
  __m256i value[2][max_alternatives];
  for (std::size_t i = 0; i < max_alternatives; ++i) {
    fold[0][i] = _mm256_set1_epi8(static_cast<char>(plan.first.fold[i]));
    value[0][i] = _mm256_set1_epi8(static_cast<char>(plan.first.value[i]));
    fold[1][i] = _mm256_set1_epi8(static_cast<char>(plan.second.fold[i]));
    value[1][i] = _mm256_set1_epi8(static_cast<char>(plan.second.value[i]));
  }
  const __m256i top_bits = _mm256_set1_epi8(static_cast<char>(0xC0));
  const __m256i continuation = _mm256_set1_epi8(static_cast<char>(0x80));
  const char* data = text.data();
  const std::size_t end = block_end(text.size(), plan, 32);
  while (block < end) {
    const std::size_t chunk_end = block + std::min<std::size_t>(255 * 32, end - block);
    __m256i counters = _mm256_setzero_si256();
    for (; block < chunk_end; block += 32) {
      const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(
          _mm256_and_si256(hits32<N1>(data + block + plan.first.offset, fold[0], value[0]),
                           hits32<N2>(data + block + plan.second.offset, fold[1], value[1]))));
      if (mask != 0) {
        continuations += lane_sum32(counters);
        return {block, mask};
      }
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + block));
      counters =
          _mm256_sub_epi8(counters, _mm256_cmpeq_epi8(_mm256_and_si256(v, top_bits), continuation));
    }
    continuations += lane_sum32(counters);
  }
  return {block, 0};
}

// A block scan and its block width.
struct BlockScan {
  NextStop next;
  std::size_t width;
};

template <std::size_t N1>
BlockScan block_scan_with(const Plan& plan, bool avx2) {
  switch (plan.second.count) {
    case 1:
      return avx2 ? BlockScan{next_stop_avx2<N1, 1>, 32} : BlockScan{next_stop_sse2<N1, 1>, 16};
    case 2:
      return avx2 ? BlockScan{next_stop_avx2<N1, 2>, 32} : BlockScan{next_stop_sse2<N1, 2>, 16};
    default:
      return avx2 ? BlockScan{next_stop_avx2<N1, 3>, 32} : BlockScan{next_stop_sse2<N1, 3>, 16};
  }
}

// The widest block scan this processor runs, specialised for the number of comparisons of each
// probe. Texts under 4 KiB keep the sixteen-byte scan, which leaves a shorter end of the text to
// the byte-by-byte loop.
BlockScan block_scan(std::size_t size, const Plan& plan) {
  const bool avx2 = size >= 4096 && __builtin_cpu_supports("avx2");
  switch (plan.first.count) {
    case 1:
      return block_scan_with<1>(plan, avx2);
    case 2:
      return block_scan_with<2>(plan, avx2);
    default:
      return block_scan_with<3>(plan, avx2);
  }
}

// Calls on_candidate(byte, landmark) for every position that passes both probes, block by block,
// as long as every probed byte lies inside the text; the landmark of a candidate is the start of
// its block, counted on the way so the text is read once. Returns the landmark of the first
// position left.
template <typename OnCandidate>
Landmark scan_blocks(std::string_view text, const Plan& plan, OnCandidate& on_candidate) {
  const BlockScan scan = block_scan(text.size(), plan);
  std::size_t block = 0;
  std::size_t continuations = 0;
  for (;;) {
    const Stop stop = scan.next(text, block, plan, continuations);
    const Landmark landmark{stop.block, stop.block - continuations};
    if (stop.mask == 0) {
      return landmark;
    }
    for (std::uint32_t mask = stop.mask; mask != 0; mask &= mask - 1) {
      on_candidate(stop.block + static_cast<std::size_t>(__builtin_ctz(mask)), landmark);
    }
    const std::string_view passed = text.substr(stop.block, scan.width);
    continuations += passed.size() - base::utf8::count_chars(passed);
    block = stop.block + scan.width;
  }
}
#endif

// Calls on_candidate(byte, landmark) for every byte position that passes the plan's probes,
// ascending; the landmark is some earlier position whose character count is known.
template <typename OnCandidate>
void scan(std::string_view text, const Plan& plan, OnCandidate& on_candidate) {
  Landmark landmark;
#if defined(__x86_64__)
  if (plan.probe_count > 0) {
    landmark = scan_blocks(text, plan, on_candidate);
  }
#endif
  for (std::size_t byte = landmark.byte; byte < text.size(); ++byte) {
    if (plan.probe_count == 0 ||
        (passes(text, byte, plan.first) && passes(text, byte, plan.second))) {
      on_candidate(byte, landmark);
    }
  }
}

// Moves `from` to `byte`, counting the characters in between.
Landmark move_landmark(std::string_view text, Landmark from, std::size_t byte) {
  if (byte >= from.byte) {
    return {byte, from.chars + base::utf8::count_chars(text.substr(from.byte, byte - from.byte))};
  }
  return {byte, from.chars - base::utf8::count_chars(text.substr(byte, from.byte - byte))};
}

}  // namespace

struct CompiledPattern {
  std::vector<PatternChar> chars;
  Plan plan;
  // The most bytes one match can span: a run boundary further than this before a match's end
  // cannot cut it.
  std::size_t max_bytes = 0;
};

namespace {

// Calls on_match(position, range) for every match, ascending; `position` is in characters.
template <typename OnMatch>
void for_each_match(std::string_view text, const CompiledPattern& pattern, OnMatch on_match) {
  const std::vector<PatternChar>& chars = pattern.chars;
  if (chars.empty()) {
    return;
  }
  const Plan& plan = pattern.plan;
  // The last match start: matches are close together more often than candidates and blocks.
  Landmark known;
  auto on_candidate = [&](std::size_t byte, const Landmark& landmark) {
    const std::optional<ByteRange> range = match_around(text, byte, chars, plan.anchor);
    if (!range) {
      return;
    }
    known = move_landmark(text, landmark.byte > known.byte ? landmark : known, range->start);
    on_match(known.chars, *range);
  };
  scan(text, plan, on_candidate);
}

}  // namespace

Pattern::Pattern(std::string_view pattern) {
  auto compiled = std::make_shared<CompiledPattern>();
  compiled->chars = compile(pattern);
  if (!compiled->chars.empty()) {
    compiled->plan = choose_plan(compiled->chars);
  }
  for (const PatternChar& c : compiled->chars) {
    compiled->max_bytes += c.max_size;
  }
  compiled_ = std::move(compiled);
}

std::vector<std::size_t> find_matches(std::string_view text, const Pattern& pattern) {
  std::vector<std::size_t> out;
  for_each_match(text, pattern.compiled(),
                 [&out](std::size_t position, const ByteRange&) { out.push_back(position); });
  return out;
}

std::size_t Pattern::max_bytes() const { return compiled_->max_bytes; }

std::vector<std::size_t> find_matches(std::string_view text, std::string_view pattern) {
  return find_matches(text, Pattern(pattern));
}

bool find_matches_in(std::string_view text, std::size_t start, const Pattern& pattern) {
  const std::vector<PatternChar>& chars = pattern.compiled().chars;
  if (chars.empty()) {
    return false;
  }
  const std::size_t byte = base::utf8::byte_of_char(text, start);
  if (byte == text.size()) {
    return false;
  }
  return match_around(text, byte, chars, 0).has_value();
}

bool find_matches_in(std::string_view text, std::size_t start, std::string_view pattern) {
  return find_matches_in(text, start, Pattern(pattern));
}

Replaced replace_all(std::string_view text, std::string_view pattern,
                     std::string_view replacement) {
  // Built in one pass rather than by applying each edit, which would move the rest of the
  // text once per match.
  Replaced out;
  std::size_t copied = 0;
  for_each_match(text, Pattern(pattern).compiled(), [&](std::size_t, const ByteRange& range) {
    if (range.start < copied) {
      return;
    }
    out.text.append(text.substr(copied, range.start - copied));
    out.text.append(replacement);
    copied = range.end;
    ++out.count;
  });
  out.text.append(text.substr(copied));
  return out;
}

std::string replace_range(std::string_view text, std::size_t start, std::size_t length,
                          std::string_view replacement) {
  const std::size_t first = base::utf8::byte_of_char(text, start);
  const std::size_t last = first + base::utf8::byte_of_char(text.substr(first), length);
  std::string out(text);
  textbuf::apply(out, textbuf::ByteEdit{first, last - first, std::string(replacement)});
  return out;
}

}  // namespace oxel_core::search

// ---- Over a rope ----

namespace oxel_core::search {
namespace {

// Character counts at run starts, taken from the rope only when a match needs one: a rare
// pattern then costs no seek per run.
class CharsAt {
 public:
  explicit CharsAt(const textbuf::Text& text) : text_(text) {}
  std::size_t operator()(std::size_t byte) {
    if (byte != byte_) {
      byte_ = byte;
      chars_ = text_.char_of_byte(byte);
    }
    return chars_;
  }

 private:
  const textbuf::Text& text_;
  std::size_t byte_ = static_cast<std::size_t>(-1);
  std::size_t chars_ = 0;
};

// Asks for the first bytes of `run` to be brought into the caches.
void prefetch_head(std::string_view run) {
  constexpr std::size_t head = 4096;
  const std::size_t end = std::min(run.size(), head);
  for (std::size_t byte = 0; byte < end; byte += 64) {
    __builtin_prefetch(run.data() + byte);
  }
}

// Calls on_match(match) for every match that starts in `starts`, ascending. Each run is scanned
// where it lies for the matches that start before its last max_bytes - 1 bytes, which fit in
// it; those last bytes are scanned again in a stitch with up to max_bytes - 1 bytes after them,
// taken from the next run as it comes (or from the rope when that run is shorter), so a match
// cut by a run boundary is seen whole and the matches still come in order.
template <typename OnMatch>
void for_each_match(const textbuf::Text& text, textbuf::Range starts,
                    const CompiledPattern& pattern, OnMatch on_match) {
  starts.end = std::min(starts.end, text.size());
  if (pattern.chars.empty() || starts.begin >= starts.end) {
    return;
  }
  const std::size_t reach = pattern.max_bytes - 1;
  CharsAt chars_at(text);
  std::string stitch;
  // The previous run's last bytes, [tail, tail + pending.size()), not yet scanned for matches.
  std::string_view pending;
  std::size_t tail = 0;
  const auto scan_stitch = [&](std::size_t boundary) {
    for_each_match(std::string_view(stitch), pattern,
                   [&](std::size_t position, const ByteRange& range) {
                     if (tail + range.start < boundary) {
                       const std::size_t before = base::utf8::count_chars(pending);
                       on_match(Match{tail + range.start, tail + range.end,
                                      chars_at(boundary) - before + position});
                     }
                   });
  };
  std::size_t at = starts.begin;
  const auto visit = [&](std::string_view run) {
    if (!pending.empty()) {
      if (run.size() >= reach || at + run.size() == text.size()) {
        stitch.assign(pending).append(run.substr(0, reach));
      } else {
        stitch = text.to_string({tail, at + reach});
      }
      scan_stitch(at);
    }
    const std::size_t run_end = at + run.size();
    const std::size_t cut =
        run_end == text.size() ? run_end : std::max(at, run_end - std::min(reach, run_end));
    if (cut > at) {
      for_each_match(run, pattern, [&](std::size_t position, const ByteRange& range) {
        if (at + range.start < cut) {
          on_match(Match{at + range.start, at + range.end, chars_at(at) + position});
        }
      });
    }
    pending = run.substr(cut - at);
    tail = cut;
    at = run_end;
  };
  // Each run is visited once the next is known, so that the next run's first bytes are fetched
  // while this one is scanned: runs jump between the rope's blocks, and the processor's own
  // prefetching only catches up a few cache lines into each.
  std::string_view held;
  bool holding = false;
  for (const std::string_view run : text.runs(starts)) {
    prefetch_head(run);
    if (holding) {
      visit(held);
    }
    held = run;
    holding = true;
  }
  if (holding) {
    visit(held);
  }
  if (!pending.empty()) {
    stitch = text.to_string({tail, at + reach});
    scan_stitch(at);
  }
}

}  // namespace

std::vector<std::size_t> find_matches(const textbuf::Text& text, const Pattern& pattern) {
  std::vector<std::size_t> out;
  for_each_match(text, {0, text.size()}, pattern.compiled(),
                 [&out](const Match& match) { out.push_back(match.position); });
  return out;
}

void for_each_match(const textbuf::Text& text, textbuf::Range starts, const Pattern& pattern,
                    const std::function<void(const Match&)>& on_match) {
  for_each_match(text, starts, pattern.compiled(), on_match);
}

std::size_t count_matches(const textbuf::Text& text, textbuf::Range starts,
                          const Pattern& pattern) {
  std::size_t count = 0;
  for_each_match(text, starts, pattern.compiled(), [&count](const Match&) { ++count; });
  return count;
}

textbuf::Range affected_starts(const textbuf::Extent& edit, std::size_t changed,
                               const Pattern& pattern) {
  const std::size_t reach = pattern.max_bytes() > 0 ? pattern.max_bytes() - 1 : 0;
  return {edit.byte - std::min(edit.byte, reach), edit.byte + changed};
}

std::size_t count_after_edit(std::size_t count, const textbuf::Text& before,
                             const textbuf::Text& after, const textbuf::Extent& edit,
                             const Pattern& pattern) {
  const std::size_t lost =
      count_matches(before, affected_starts(edit, edit.removed, pattern), pattern);
  const std::size_t gained =
      count_matches(after, affected_starts(edit, edit.inserted, pattern), pattern);
  return count - lost + gained;
}

namespace {

// Windows grow from this size as a jump scans away from the caret, so a near match costs a
// short scan and a far one a few doublings.
constexpr std::size_t first_window = 4096;

}  // namespace

std::optional<Match> next_match(const textbuf::Text& text, std::size_t byte,
                                const Pattern& pattern) {
  for (std::size_t window = first_window; byte < text.size(); window *= 2) {
    std::optional<Match> found;
    const textbuf::Range starts{byte, byte + std::min(window, text.size() - byte)};
    for_each_match(text, starts, pattern.compiled(), [&found](const Match& match) {
      if (!found) {
        found = match;
      }
    });
    if (found) {
      return found;
    }
    byte = starts.end;
  }
  return std::nullopt;
}

std::optional<Match> previous_match(const textbuf::Text& text, std::size_t byte,
                                    const Pattern& pattern) {
  byte = std::min(byte, text.size());
  for (std::size_t window = first_window; byte > 0; window *= 2) {
    std::optional<Match> found;
    const textbuf::Range starts{byte - std::min(window, byte), byte};
    for_each_match(text, starts, pattern.compiled(),
                   [&found](const Match& match) { found = match; });
    if (found) {
      return found;
    }
    byte = starts.begin;
  }
  return std::nullopt;
}

std::optional<Match> jump_to_match(const textbuf::Text& text, std::size_t caret, std::size_t anchor,
                                   bool forward, const Pattern& pattern) {
  if (forward) {
    // Matches start on characters, so the bytes after the caret's first are strictly after it.
    const std::size_t byte = text.byte_of_char(caret);
    const std::optional<Match> next = next_match(text, byte + 1, pattern);
    return next ? next : next_match(text, 0, pattern);
  }
  const std::optional<Match> previous =
      previous_match(text, text.byte_of_char(std::min(caret, anchor)), pattern);
  return previous ? previous : previous_match(text, text.size(), pattern);
}

}  // namespace oxel_core::search

namespace oxel_core::search {

std::vector<textbuf::ByteEdit> replace_all(const textbuf::Text& text, const Pattern& pattern,
                                           std::string_view replacement) {
  std::vector<textbuf::ByteEdit> out;
  std::size_t copied = 0;
  for_each_match(text, {0, text.size()}, pattern.compiled(), [&](const Match& match) {
    if (match.byte < copied) {
      return;
    }
    out.push_back({match.byte, match.end - match.byte, std::string(replacement)});
    copied = match.end;
  });
  return out;
}

textbuf::ByteEdit replace_range(const textbuf::Text& text, std::size_t start, std::size_t length,
                                std::string_view replacement) {
  const std::size_t first = text.byte_of_char(start);
  const std::size_t last = text.byte_of_char(text.char_of_byte(first) + length);
  return {first, last - first, std::string(replacement)};
}

}  // namespace oxel_core::search
