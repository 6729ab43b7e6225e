/*
 * Checks that bytes are UTF-8 before making text values of them, and records the difference
 * between two values as one replaced span with both selections, which can be played in either
 * direction. Replaying several changes edits a list of views and copies the bytes out once at the
 * end, so the starting text and the changes must outlive that list.
 */
#include "fileward/plain_text.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/utf8.h"
#include "fileward/merge.h"

namespace fileward {
namespace {

// The pieces of a text as it is being rebuilt; each one views the starting text or a change.
using Pieces = std::vector<std::string_view>;

// Replaces `length` bytes at `at` of the text the pieces make with `inserted`.
Pieces replace_pieces(const Pieces& pieces, std::size_t at, std::size_t length,
                      std::string_view inserted) {
  Pieces out;
  // One change can cut a single piece into a head, the insertion and a tail, so the list grows by
  // two at most.
  out.reserve(pieces.size() + 2);
  std::size_t offset = 0;
  bool placed = false;
  for (const std::string_view piece : pieces) {
    const std::size_t end = offset + piece.size();
    // Pieces outside the replaced range are kept whole, with the insertion ahead of the first one
    // past it. Replacing 2 bytes at 2 of `abcdef` with `X` takes the other branch and leaves `ab`,
    // `X`, `ef`.
    if (end <= at || offset >= at + length) {
      if (!placed && offset >= at + length) {
        out.push_back(inserted);
        placed = true;
      }
      out.push_back(piece);
    } else {
      if (offset < at) {
        out.push_back(piece.substr(0, at - offset));
      }
      if (!placed) {
        out.push_back(inserted);
        placed = true;
      }
      if (end > at + length) {
        out.push_back(piece.substr(at + length - offset));
      }
    }
    offset = end;
  }
  // Reached by an insertion at the very end of the text, or into an empty list.
  if (!placed) {
    out.push_back(inserted);
  }
  std::erase_if(out, [](std::string_view piece) { return piece.empty(); });
  return out;
}

// The pieces of step `to` made from `value`, step `from`; `selection` becomes that step's.
Pieces replay(const PlainText& value, const std::deque<TextChange>& changes, std::size_t from,
              std::size_t to, std::optional<Selection>& selection) {
  Pieces pieces{value.text};
  // Change `k` leads from step `k` to step `k + 1`. At most one of the two loops runs; with `from
  // == to` the selection stays untouched.
  for (std::size_t k = from; k < to; ++k) {
    const TextChange& change = changes[k];
    pieces = replace_pieces(pieces, change.start, change.older.size(), change.newer);
    selection = change.newer_selection;
  }
  // Going from step 3 to step 1 undoes `changes[2]`, then `changes[1]`, since each offset fits
  // only the text its change produced.
  for (std::size_t k = from; k > to; --k) {
    const TextChange& change = changes[k - 1];
    pieces = replace_pieces(pieces, change.start, change.newer.size(), change.older);
    selection = change.older_selection;
  }
  return pieces;
}

std::size_t total_size(const Pieces& pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) {
    size += piece.size();
  }
  return size;
}

// Bytes [begin, end) of the text the pieces make.
std::string joined(const Pieces& pieces, std::size_t begin, std::size_t end) {
  std::string bytes;
  bytes.reserve(end - begin);
  std::size_t offset = 0;
  for (const std::string_view piece : pieces) {
    // Clips each piece to the range: bytes 1 to 4 of `ab`, `X`, `ef` give `b`, `X`, `e`.
    const std::size_t low = std::max(begin, offset);
    const std::size_t high = std::min(end, offset + piece.size());
    if (low < high) {
      bytes.append(piece.substr(low - offset, high - low));
    }
    offset += piece.size();
  }
  return bytes;
}

}  // namespace

std::variant<PlainText, Utf8Error> PlainText::parse(std::string_view bytes) {
  const std::size_t valid = base::utf8::valid_prefix(bytes);
  if (valid != bytes.size()) {
    // The length of the valid prefix is also the offset of the first byte that fails.
    return Utf8Error{valid};
  }
  return PlainText{std::nullopt, std::string(bytes)};
}

std::variant<PlainText, Utf8Error> PlainText::take(std::string bytes) {
  const std::size_t valid = base::utf8::valid_prefix(bytes);
  if (valid != bytes.size()) {
    return Utf8Error{valid};
  }
  return PlainText{std::nullopt, std::move(bytes)};
}

std::optional<PlainText> PlainText::merge(std::string_view base, std::string_view ours,
                                          std::string_view theirs,
                                          const std::filesystem::path& /*path*/) {
  auto merged = merge_text(base, ours, theirs);
  // A merge that succeeds is still turned down if its bytes are not valid UTF-8.
  if (!merged || !base::utf8::is_valid(*merged)) {
    return std::nullopt;
  }
  return PlainText{std::nullopt, std::move(*merged)};
}

std::optional<TextChange> PlainText::diff(const PlainText& older, const PlainText& newer) {
  const std::string_view a = older.text;
  const std::string_view b = newer.text;
  const std::size_t prefix = base::bytes::common_prefix(a, b);
  // Equal texts yield no change even when their selections differ.
  if (prefix == a.size() && prefix == b.size()) {
    return std::nullopt;
  }
  // Capped at what the prefix leaves of the shorter text; otherwise the two could overlap and the
  // subtractions below wrap. From `aa` to `aaa` the prefix is 2 and the cap 0, giving an insertion
  // of `a` at 2.
  const std::size_t suffix =
      base::bytes::common_suffix(a, b, std::min(a.size(), b.size()) - prefix);
  return TextChange{prefix, std::string(a.substr(prefix, a.size() - prefix - suffix)),
                    std::string(b.substr(prefix, b.size() - prefix - suffix)), older.selection,
                    newer.selection};
}

// Compares only the edit's own bytes, so `edit` must describe the real difference; `older`
// supplies just its selection. Replacing `cat` with `cart` at byte 4 has prefix 2 and suffix 1,
// leaving an insertion of `r` at 6.
std::optional<TextChange> PlainText::diff_edit(const PlainText& older, const PlainText& newer,
                                               const TextEdit& edit) {
  const std::string_view removed = edit.removed;
  const std::string_view inserted = std::string_view(newer.text).substr(edit.byte, edit.inserted);
  // Trimmed to the bytes that really differ, as the whole comparison would find them.
  const std::size_t prefix = base::bytes::common_prefix(removed, inserted);
  if (prefix == removed.size() && prefix == inserted.size()) {
    return std::nullopt;
  }
  const std::size_t suffix = base::bytes::common_suffix(
      removed, inserted, std::min(removed.size(), inserted.size()) - prefix);
  return TextChange{edit.byte + prefix,
                    std::string(removed.substr(prefix, removed.size() - prefix - suffix)),
                    std::string(inserted.substr(prefix, inserted.size() - prefix - suffix)),
                    older.selection, newer.selection};
}

PlainText PlainText::replayed(const PlainText& value, const std::deque<TextChange>& changes,
                              std::size_t from, std::size_t to) {
  PlainText result{value.selection, {}};
  const Pieces pieces = replay(value, changes, from, to, result.selection);
  result.text = joined(pieces, 0, total_size(pieces));
  return result;
}

std::optional<TextChange> PlainText::diff_replayed(const PlainText& value,
                                                   const std::deque<TextChange>& changes,
                                                   std::size_t from, std::size_t to,
                                                   const PlainText& newer) {
  std::optional<Selection> selection = value.selection;
  const Pieces pieces = replay(value, changes, from, to, selection);
  const std::string_view b = newer.text;
  const std::size_t size = total_size(pieces);
  std::size_t prefix = 0;
  for (const std::string_view piece : pieces) {
    const std::size_t same =
        base::bytes::common_prefix(piece, b.substr(std::min(prefix, b.size())));
    prefix += same;
    // A piece that does not match to its end holds the first difference, so later pieces cannot
    // extend the prefix.
    if (same < piece.size()) {
      break;
    }
  }
  if (prefix == size && prefix == b.size()) {
    return std::nullopt;
  }
  const std::size_t most = std::min(size, b.size()) - prefix;
  std::size_t suffix = 0;
  // Matches from the back, against what is left of `b` each time. For `ab`, `X`, `ef` and a newer
  // `abXYef`, the prefix is 3 and `most` is 2; `ef` fills it, leaving an insertion of `Y` at 3.
  for (auto piece = pieces.rbegin(); piece != pieces.rend() && suffix < most; ++piece) {
    const std::string_view rest = b.substr(0, b.size() - suffix);
    const std::size_t same =
        base::bytes::common_suffix(*piece, rest, std::min(piece->size(), most - suffix));
    suffix += same;
    if (same < piece->size()) {
      break;
    }
  }
  return TextChange{prefix, joined(pieces, prefix, size - suffix),
                    std::string(b.substr(prefix, b.size() - prefix - suffix)), selection,
                    newer.selection};
}

void PlainText::step_back(PlainText& value, const TextChange& change) {
  // The range comes from sizes alone and its bytes are not compared, so `value` must hold the text
  // this change produced.
  value.text.replace(change.start, change.newer.size(), change.older);
  value.selection = change.older_selection;
}

void PlainText::step_forward(PlainText& value, const TextChange& change) {
  value.text.replace(change.start, change.older.size(), change.newer);
  value.selection = change.newer_selection;
}

}  // namespace fileward
