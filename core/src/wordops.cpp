#include "oxel_core/wordops.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "base/utf8.h"
#include "oxel_core/edits.h"
#include "oxel_core/unicode.h"

namespace oxel_core::wordops {
namespace {

using base::utf8::count_chars;

// The piece being moved, as byte offsets and as character indices.
struct Piece {
  std::size_t p;
  std::size_t q;
  // Must name the same places as `p` and `q`, since the new positions are computed from these
  // alone.
  std::size_t p_char;
  std::size_t q_char;
};

using base::utf8::is_continuation;

// End of the run from `byte` of characters that are word characters exactly when `word`.
std::size_t run_end(std::string_view text, std::size_t byte, bool word) {
  while (byte < text.size()) {
    std::size_t next = byte;
    if (unicode::is_word_char(base::utf8::decode(text, next)) != word) {
      break;
    }
    byte = next;
  }
  return byte;
}

// Start of the run ending at `byte` of characters that are word characters exactly when `word`.
std::size_t run_start(std::string_view text, std::size_t byte, bool word) {
  while (byte > 0) {
    std::size_t start = byte - 1;
    // Steps back over continuation bytes so that decoding starts on a character's lead byte.
    while (start > 0 && is_continuation(text[start])) {
      --start;
    }
    std::size_t next = start;
    if (unicode::is_word_char(base::utf8::decode(text, next)) != word) {
      break;
    }
    byte = start;
  }
  return byte;
}

// `size` only reserves memory; callers pass the text's length because their parts are a reordering
// of the whole text.
std::string joined(std::initializer_list<std::string_view> parts, std::size_t size) {
  std::string out;
  out.reserve(size);
  for (std::string_view part : parts) {
    out.append(part);
  }
  return out;
}

std::optional<Swapped> swap_right(std::string_view text, const Piece& piece, std::size_t caret,
                                  bool selected) {
  const auto [p, q, p_char, q_char] = piece;
  // A selection that ends inside a word gives an empty gap, and the rest of that word is what gets
  // exchanged.
  const std::size_t m = run_end(text, q, false);
  if (m == text.size()) {
    return std::nullopt;
  }
  const std::size_t r = run_end(text, m, true);
  std::string out = joined({text.substr(0, p), text.substr(m, r - m), text.substr(q, m - q),
                            text.substr(p, q - p), text.substr(r)},
                           text.size());
  const std::size_t r_char = q_char + count_chars(text.substr(q, r - q));
  if (selected) {
    return Swapped{std::move(out), r_char - (q_char - p_char), r_char};
  }
  // The caret keeps its distance from the piece's end: in "ab, cd" with the caret at 1, the result
  // is "cd, ab", `r_char` is 6 and the caret lands on 6 - (2 - 1) = 5.
  const std::size_t moved = r_char - (q_char - caret);
  return Swapped{std::move(out), moved, moved};
}

std::optional<Swapped> swap_left(std::string_view text, const Piece& piece, std::size_t caret,
                                 bool selected) {
  const auto [p, q, p_char, q_char] = piece;
  const std::size_t s = run_start(text, p, false);
  // Only separators, or nothing, precede the piece, so there is no word to exchange with.
  if (s == 0) {
    return std::nullopt;
  }
  const std::size_t t = run_start(text, s, true);
  std::string out = joined({text.substr(0, t), text.substr(p, q - p), text.substr(s, p - s),
                            text.substr(t, s - t), text.substr(q)},
                           text.size());
  const std::size_t t_char = p_char - count_chars(text.substr(t, p - t));
  if (selected) {
    return Swapped{std::move(out), t_char, t_char + (q_char - p_char)};
  }
  // Here the distance from the piece's start is kept: "ab, cd" with the caret at 5 gives 0 + (5 -
  // 4) = 1.
  const std::size_t moved = t_char + (caret - p_char);
  return Swapped{std::move(out), moved, moved};
}

}  // namespace

std::optional<Swapped> swap(std::string_view text, std::size_t caret, std::size_t anchor,
                            bool right) {
  const std::size_t n = count_chars(text);
  caret = std::min(caret, n);
  anchor = std::min(anchor, n);
  const std::size_t lo = std::min(caret, anchor);
  const std::size_t hi = std::max(caret, anchor);
  const std::size_t lo_byte = base::utf8::byte_of_char(text, lo);
  Piece piece{lo_byte, lo_byte + base::utf8::byte_of_char(text.substr(lo_byte), hi - lo), lo, hi};
  if (lo == hi) {
    // Without a selection the piece is the word the caret touches, from either side.
    piece.p = run_start(text, lo_byte, true);
    piece.q = run_end(text, lo_byte, true);
    if (piece.p == piece.q) {
      return std::nullopt;
    }
    piece.p_char = lo - count_chars(text.substr(piece.p, lo_byte - piece.p));
    piece.q_char = lo + count_chars(text.substr(lo_byte, piece.q - lo_byte));
  }
  return right ? swap_right(text, piece, caret, lo < hi) : swap_left(text, piece, caret, lo < hi);
}

}  // namespace oxel_core::wordops

// ---- Over a rope: the swap made in a window around the piece ----

namespace oxel_core::wordops {
namespace {

// The bytes a swap reads in `text`, from the piece out to the neighbouring word, and whether it
// found that word. A run that reaches an end of the text may go on past it when the text is
// a window of a longer one.
struct Reach {
  std::size_t from = 0;
  std::size_t to = 0;
  bool found = false;
};

Reach reach_of(std::string_view text, std::size_t lo, std::size_t hi, bool right) {
  std::size_t p = base::utf8::byte_of_char(text, lo);
  std::size_t q = p + base::utf8::byte_of_char(text.substr(p), hi - lo);
  if (lo == hi) {
    p = run_start(text, p, true);
    q = run_end(text, q, true);
    if (p == q) {
      return {p, q, false};
    }
  }
  if (right) {
    const std::size_t m = run_end(text, q, false);
    return m == text.size() ? Reach{p, m, false} : Reach{p, run_end(text, m, true), true};
  }
  const std::size_t s = run_start(text, p, false);
  return s == 0 ? Reach{0, q, false} : Reach{run_start(text, s, true), q, true};
}

// The start of the character at or after `byte`.
std::size_t char_boundary(const textbuf::Text& text, std::size_t byte) {
  return text.byte_of_char(text.char_of_byte(byte));
}

}  // namespace

std::optional<SwapEdits> swap(const textbuf::Text& text, std::size_t caret, std::size_t anchor,
                              bool right) {
  caret = std::min(caret, text.chars());
  anchor = std::min(anchor, text.chars());
  const std::size_t lo_byte = text.byte_of_char(std::min(caret, anchor));
  const std::size_t hi_byte = text.byte_of_char(std::max(caret, anchor));
  // The window grows until the runs it reads end inside it: words and the blanks between them
  // are short, so the first window nearly always suffices.
  for (std::size_t margin = 64;; margin *= 4) {
    const std::size_t begin = char_boundary(text, lo_byte - std::min(lo_byte, margin));
    const std::size_t end = char_boundary(text, hi_byte + margin);
    const std::string window = text.to_string({begin, end});
    const std::size_t base = text.char_of_byte(begin);
    const Reach reach =
        reach_of(window, std::min(caret, anchor) - base, std::max(caret, anchor) - base, right);
    if ((reach.from == 0 && begin > 0) || (reach.to == window.size() && end < text.size())) {
      continue;
    }
    const auto swapped =
        reach.found ? swap(window, caret - base, anchor - base, right) : std::nullopt;
    if (!swapped) {
      return std::nullopt;
    }
    const textbuf::Difference d = edits::changed_bytes(window, swapped->text);
    SwapEdits out{{}, swapped->anchor + base, swapped->caret + base};
    if (d.begin != d.old_end || d.begin != d.new_end) {
      out.edits.push_back({begin + d.begin, d.old_end - d.begin,
                           swapped->text.substr(d.begin, d.new_end - d.begin)});
    }
    return out;
  }
}

}  // namespace oxel_core::wordops
