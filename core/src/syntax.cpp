#include "oxel_core/syntax.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "base/utf8.h"
#include "base/white_space.h"
#include "oxel_core/unicode.h"
#include "pairfile/pairfile.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace oxel_core::syntax {

namespace {

constexpr auto npos = std::string_view::npos;

// Byte classes of the scan table; a byte without start_bit can begin nothing.
constexpr unsigned char start_bit = 1;
constexpr unsigned char word_bit = 2;  // ASCII word byte
constexpr unsigned char line_comment_bit = 4;
constexpr unsigned char block_comment_bit = 8;
constexpr unsigned char quote_bit = 16;
constexpr unsigned char multi_byte_bit = 32;

using Table = std::array<unsigned char, 256>;

unsigned char byte_at(std::string_view text, std::size_t byte) {
  return static_cast<unsigned char>(text[byte]);
}

bool is_ascii_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The first byte at or after `byte` that is not an ASCII word byte. Identifiers are
// short and of random length, so sixteen bytes are classified at once where possible:
// a byte loop would mispredict its exit on nearly every word.
std::size_t ascii_word_end(std::string_view text, std::size_t byte) {
#if defined(__SSE2__)
  const __m128i a_minus_1 = _mm_set1_epi8('a' - 1);
  const __m128i z_plus_1 = _mm_set1_epi8('z' + 1);
  const __m128i zero_minus_1 = _mm_set1_epi8('0' - 1);
  const __m128i nine_plus_1 = _mm_set1_epi8('9' + 1);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i underscore = _mm_set1_epi8('_');
  while (byte + 16 <= text.size()) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + byte));
    // Bytes of 0x80 and above are negative here and fall outside every range.
    const __m128i lower = _mm_or_si128(chunk, case_bit);
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(lower, a_minus_1), _mm_cmplt_epi8(lower, z_plus_1));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(chunk, zero_minus_1), _mm_cmplt_epi8(chunk, nine_plus_1));
    const __m128i word =
        _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(chunk, underscore));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(word)) & 0xFFFFu;
    if (other != 0) {
      return byte + static_cast<std::size_t>(__builtin_ctz(other));
    }
    byte += 16;
  }
#endif
  while (byte < text.size() && is_ascii_word_byte(byte_at(text, byte))) {
    ++byte;
  }
  return byte;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = npos;
  for (std::size_t byte = 0; byte < text.size();) {
    const std::size_t at = byte;
    if (base::white_space::contains(base::utf8::decode(text, byte))) {
      if (start != npos) {
        words.push_back(text.substr(start, at - start));
        start = npos;
      }
    } else if (start == npos) {
      start = at;
    }
  }
  if (start != npos) {
    words.push_back(text.substr(start));
  }
  return words;
}

char32_t first_char(std::string_view word) {
  std::size_t byte = 0;
  return base::utf8::decode(word, byte);
}

std::string encode(std::optional<char32_t> c) {
  std::string out;
  if (c) {
    base::utf8::append(out, *c);
  }
  return out;
}

// Keywords and types in one open-addressing table, rebuilt for each scan: a word
// costs a branch-free hash of its bytes and, in a table kept at most a quarter full,
// usually one probe. The sets' general-purpose hash dominated the scan of prose.
class WordTable {
 public:
  WordTable(const WordSet& keywords, const WordSet& types) {
    std::size_t capacity = 16;
    while (capacity < 4 * (keywords.size() + types.size())) {
      capacity *= 2;
    }
    slots_.resize(capacity);
    mask_ = capacity - 1;
    // Keywords go in first: a word in both sets is a keyword.
    for (const auto& word : keywords) {
      insert(word, Class::Keyword);
    }
    for (const auto& word : types) {
      insert(word, Class::Type);
    }
  }

  // - `padded`: eight bytes can be read from the word's start, even past its end.
  std::optional<Class> find(std::string_view word, bool padded) const {
    if (word.size() > max_length_) {
      return std::nullopt;
    }
    const std::uint64_t h = hash(word, padded);
    for (std::size_t i = h & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.word.data() == nullptr) {
        return std::nullopt;
      }
      if (slot.hash == h && same(slot.word, word)) {
        return slot.cls;
      }
    }
  }

 private:
  struct Slot {
    std::string_view word;  // a null data pointer marks a free slot
    std::uint64_t hash = 0;
    Class cls = Class::Keyword;
  };

  void insert(std::string_view word, Class cls) {
    const std::uint64_t h = hash(word, false);
    std::size_t i = h & mask_;
    for (; slots_[i].word.data() != nullptr; i = (i + 1) & mask_) {
      if (slots_[i].word == word) {
        return;
      }
    }
    slots_[i] = {word, h, cls};
    max_length_ = std::max(max_length_, word.size());
  }

  // Words are short: comparing inline beats calling memcmp.
  static bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
      return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) {
        return false;
      }
    }
    return true;
  }

  static std::uint64_t load(const char* bytes) {
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }

  // Mixes the length with the first and the last eight bytes of the word, without
  // branching on the length (word lengths in prose are too random to predict).
  // `bytes` must have eight readable bytes; the ones past the word are masked off.
  static std::uint64_t hash_padded(const char* bytes, std::size_t size) {
    const std::size_t head = std::min<std::size_t>(size, 8);
    const std::uint64_t mask = head == 8 ? ~0ull : (1ull << (8 * head)) - 1;
    const std::uint64_t first = load(bytes) & mask;
    const std::uint64_t last = load(bytes + std::max<std::size_t>(size, 8) - 8) & mask;
    std::uint64_t h = (size * 0x9E3779B97F4A7C15ull) ^ first ^ (last * 0xC2B2AE3D27D4EB4Full);
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 29);
  }

  static std::uint64_t hash(std::string_view word, bool padded) {
    if (padded || word.size() >= 8) {
      return hash_padded(word.data(), word.size());
    }
    char buffer[8] = {};
    std::copy(word.begin(), word.end(), buffer);
    return hash_padded(buffer, word.size());
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t max_length_ = 0;
};

// One pass of `Syntax::spans` over one text. Markers that are empty are off.
class Scanner {
 public:
  Scanner(const Syntax& syntax, std::string_view text);
  std::vector<Span> run();

 private:
  std::size_t step(std::size_t byte);
  std::size_t block_end(std::size_t byte) const;
  std::size_t string_end(std::size_t byte) const;
  std::size_t word_end(std::size_t byte) const;
  bool is_word_start(std::size_t byte) const;
  std::optional<Class> classify(std::string_view word) const;

  WordTable words_;
  std::string_view text_;
  std::string_view line_comment_;
  std::string_view open_;
  std::string_view close_;
  bool nested_ = false;
  std::string quote_;
  std::string escape_;
  Table table_{};
  std::vector<Span> spans_;
};

Scanner::Scanner(const Syntax& syntax, std::string_view text)
    : words_(syntax.keywords, syntax.types), text_(text) {
  if (syntax.line_comment) {
    line_comment_ = *syntax.line_comment;
  }
  if (syntax.block_comment && !syntax.block_comment->open.empty() &&
      !syntax.block_comment->close.empty()) {
    open_ = syntax.block_comment->open;
    close_ = syntax.block_comment->close;
    nested_ = syntax.block_comment->nested;
  }
  quote_ = encode(syntax.quote);
  if (!quote_.empty()) {
    escape_ = encode(syntax.escape);
  }
  for (unsigned c = 0; c < 128; ++c) {
    if (unicode::is_word_char(c)) {
      table_[c] = start_bit | word_bit;
    }
  }
  for (unsigned c = 128; c < 256; ++c) {
    table_[c] = start_bit | multi_byte_bit;
  }
  const auto mark = [&](std::string_view marker, unsigned char flag) {
    if (!marker.empty()) {
      table_[byte_at(marker, 0)] |= start_bit | flag;
    }
  };
  mark(line_comment_, line_comment_bit);
  mark(open_, block_comment_bit);
  mark(quote_, quote_bit);
}

std::vector<Span> Scanner::run() {
  // Dense code has about one span per ten bytes. Reserving does not touch the
  // memory, so a generous guess costs address space rather than copies.
  spans_.reserve(text_.size() / 8 + 16);
  const std::size_t size = text_.size();
  std::size_t byte = 0;
  while (byte < size) {
    if (!(table_[byte_at(text_, byte)] & start_bit)) {
      ++byte;
      continue;
    }
    byte = step(byte);
  }
  return std::move(spans_);
}

// Applies the first rule that matches at `byte` and returns where the scan goes on.
std::size_t Scanner::step(std::size_t byte) {
  const unsigned char flags = table_[byte_at(text_, byte)];
  const std::string_view rest = text_.substr(byte);
  if ((flags & line_comment_bit) && rest.starts_with(line_comment_)) {
    const std::size_t feed = text_.find('\n', byte + line_comment_.size());
    const std::size_t end = feed == npos ? text_.size() : feed;
    spans_.push_back({byte, end, Class::Comment});
    return end;
  }
  if ((flags & block_comment_bit) && rest.starts_with(open_)) {
    const std::size_t end = block_end(byte + open_.size());
    spans_.push_back({byte, end, Class::Comment});
    return end;
  }
  if ((flags & quote_bit) && rest.starts_with(quote_)) {
    const std::size_t end = string_end(byte + quote_.size());
    spans_.push_back({byte, end, Class::String});
    return end;
  }
  if (is_word_start(byte)) {
    const std::size_t end = word_end(byte);
    if (const auto cls = classify(text_.substr(byte, end - byte))) {
      spans_.push_back({byte, end, *cls});
    }
    return end;
  }
  return std::min(text_.size(), byte + base::utf8::sequence_length(byte_at(text_, byte)));
}

// End of a block comment whose opening marker ends just before `byte`.
std::size_t Scanner::block_end(std::size_t byte) const {
  if (!nested_) {
    const std::size_t close = text_.find(close_, byte);
    return close == npos ? text_.size() : close + close_.size();
  }
  // The next marker positions are kept while still ahead, so the scan stays linear.
  std::size_t depth = 1;
  std::size_t next_close = text_.find(close_, byte);
  std::size_t next_open = text_.find(open_, byte);
  while (next_close != npos) {
    // A closing marker wins over an opening one at the same position.
    if (next_close <= next_open) {
      byte = next_close + close_.size();
      if (--depth == 0) {
        return byte;
      }
    } else {
      byte = next_open + open_.size();
      ++depth;
    }
    if (next_close < byte) {
      next_close = text_.find(close_, byte);
    }
    if (next_open < byte) {
      next_open = text_.find(open_, byte);
    }
  }
  return text_.size();
}

// End of a string whose opening quote ends just before `byte`. Markers are valid
// UTF-8, so they cannot match inside a character and stepping by byte is safe.
std::size_t Scanner::string_end(std::size_t byte) const {
  const std::size_t size = text_.size();
  const char quote_lead = quote_[0];
  const char escape_lead = escape_.empty() ? quote_lead : escape_[0];
  while (byte < size) {
    const char c = text_[byte];
    if (c != quote_lead && c != escape_lead) {
      ++byte;
      continue;
    }
    const std::string_view rest = text_.substr(byte);
    if (!escape_.empty() && rest.starts_with(escape_)) {
      byte += escape_.size();
      if (byte < size) {
        byte += base::utf8::sequence_length(byte_at(text_, byte));
      }
    } else if (rest.starts_with(quote_)) {
      return byte + quote_.size();
    } else {
      ++byte;
    }
  }
  return size;
}

bool Scanner::is_word_start(std::size_t byte) const {
  const unsigned char flags = table_[byte_at(text_, byte)];
  if (flags & word_bit) {
    return true;
  }
  return (flags & multi_byte_bit) && unicode::is_word_char(base::utf8::decode(text_, byte));
}

std::size_t Scanner::word_end(std::size_t byte) const {
  const std::size_t size = text_.size();
  while (byte < size) {
    byte = ascii_word_end(text_, byte);
    if (byte == size || !(table_[byte_at(text_, byte)] & multi_byte_bit)) {
      break;
    }
    std::size_t next = byte;
    if (!unicode::is_word_char(base::utf8::decode(text_, next))) {
      break;
    }
    byte = std::min(next, size);
  }
  return byte;
}

std::optional<Class> Scanner::classify(std::string_view word) const {
  if (word[0] >= '0' && word[0] <= '9') {
    return Class::Number;
  }
  const bool padded = word.data() + 8 <= text_.data() + text_.size();
  return words_.find(word, padded);
}

std::optional<std::string_view> lookup(const pairfile::Pairs& pairs, std::string_view key) {
  const auto found = pairs.find(key);
  if (found == pairs.end()) {
    return std::nullopt;
  }
  return std::string_view(found->second);
}

// The keys whose values can be unusable; nothing when they are fine.
std::optional<LoadError> parse_markers(const pairfile::Pairs& pairs, Syntax& syntax) {
  if (const auto value = lookup(pairs, "block_comment")) {
    const auto words = split_words(*value);
    if (words.size() < 2) {
      return LoadError{"block_comment"};
    }
    const bool nested = std::find(words.begin() + 2, words.end(), "nested") != words.end();
    syntax.block_comment = Block{std::string(words[0]), std::string(words[1]), nested};
  }
  if (const auto value = lookup(pairs, "strings")) {
    const auto words = split_words(*value);
    if (words.empty()) {
      return LoadError{"strings"};
    }
    syntax.quote = first_char(words[0]);
    if (words.size() > 1) {
      syntax.escape = first_char(words[1]);
    }
  }
  return std::nullopt;
}

// A definition from the reader's result.
std::variant<Syntax, LoadError> from_pairs(
    const std::variant<pairfile::Pairs, pairfile::Error>& read) {
  if (const auto* error = std::get_if<pairfile::Error>(&read)) {
    return LoadError{std::string(pairfile::message(error->kind))};
  }
  const auto& pairs = std::get<pairfile::Pairs>(read);
  Syntax syntax;
  for (const auto word : split_words(lookup(pairs, "extensions").value_or(""))) {
    syntax.extensions.emplace_back(word);
  }
  for (const auto word : split_words(lookup(pairs, "keywords").value_or(""))) {
    syntax.keywords.emplace(word);
  }
  for (const auto word : split_words(lookup(pairs, "types").value_or(""))) {
    syntax.types.emplace(word);
  }
  // The reader has trimmed the value; an empty marker would match everywhere.
  if (const auto value = lookup(pairs, "line_comment"); value && !value->empty()) {
    syntax.line_comment = std::string(*value);
  }
  if (auto error = parse_markers(pairs, syntax)) {
    return std::move(*error);
  }
  return syntax;
}

}  // namespace

std::variant<Syntax, LoadError> Syntax::parse(std::string_view content) {
  return from_pairs(pairfile::parse(content));
}

std::vector<Span> Syntax::spans(std::string_view text) const { return Scanner(*this, text).run(); }

std::optional<std::string> extension(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) {
    return std::nullopt;
  }
  std::string ext = name.substr(dot + 1);
  if (!base::utf8::is_valid(ext)) {
    return std::nullopt;
  }
  return ext;
}

}  // namespace oxel_core::syntax
