#include "oxel_core/widget/spans.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace oxel_core::widget::spans {

namespace {

using syntax::Span;
using Spans = std::vector<Span>;

// Where the scan is re-checked first after an edit, in bytes past it; grows fourfold for as
// long as no point of agreement turns up (an opened block comment, an unclosed string).
constexpr std::size_t first_reach = 4096;

// The span that covers byte `p`, or nullptr.
const Span* covering(const Spans& spans, std::size_t p) {
  auto after =
      std::upper_bound(spans.begin(), spans.end(), p,
                       [](std::size_t value, const Span& span) { return value < span.start; });
  if (after == spans.begin()) {
    return nullptr;
  }
  --after;
  return p < after->end ? &*after : nullptr;
}

bool holds_feed(std::string_view marker) { return marker.find('\n') != std::string_view::npos; }

// Markers are matched from their first byte on; a marker with a line feed in it could match
// across the line feeds the scan is restarted at.
bool markers_hold_feed(const syntax::Syntax& syntax) {
  const bool block = syntax.block_comment && (holds_feed(syntax.block_comment->open) ||
                                              holds_feed(syntax.block_comment->close));
  return block || (syntax.line_comment && holds_feed(*syntax.line_comment)) ||
         syntax.quote == U'\n' || syntax.escape == U'\n';
}

// The first line feed in [from, end) of the new text that neither the new scan (`fresh`, with
// offsets from `base`) nor the old one (`old`, at the feed's old place) covers. `text` holds the
// new text from byte `base` on.
std::optional<std::size_t> agreement(std::string_view text, const Spans& fresh, std::size_t base,
                                     const SpanList& old, std::ptrdiff_t delta, std::size_t from,
                                     std::size_t end) {
  std::size_t p = from;
  while (p < end) {
    const void* found = std::memchr(text.data() + p - base, '\n', end - p);
    if (found == nullptr) {
      return std::nullopt;
    }
    const auto feed =
        static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) + base;
    if (const Span* span = covering(fresh, feed - base)) {
      p = span->end + base;
      continue;
    }
    const std::size_t old_feed = feed - static_cast<std::size_t>(delta);
    if (const std::optional<Span> span = old.covering(old_feed)) {
      p = span->end + static_cast<std::size_t>(delta);
      continue;
    }
    return feed;
  }
  return std::nullopt;
}

// Replaces the old spans from byte `from` on up to the old place of `feed` (or to the end) by
// the fresh ones before `feed`, and moves the old spans after it by `delta`.
void splice(SpanList& spans, Spans fresh, std::size_t from, std::optional<std::size_t> feed,
            std::ptrdiff_t delta) {
  std::optional<std::size_t> until;
  if (feed) {
    const auto by_start = [](const Span& span, std::size_t value) { return span.start < value; };
    fresh.erase(std::lower_bound(fresh.begin(), fresh.end(), *feed - from, by_start), fresh.end());
    until = *feed - static_cast<std::size_t>(delta);
  }
  spans.splice(from, until, fresh, delta);
}

}  // namespace

namespace {

// Just after the last line feed before `byte` that no span covers, or 0: the scan is between
// tokens there, so scanning from there gives what scanning the whole text gives. The line feeds
// are found through the rope's line counts.
std::size_t restart_point(const textbuf::Text& text, const SpanList& spans, std::size_t byte) {
  while (byte > 0) {
    const std::size_t line = text.line_of_byte(byte - 1);
    if (line == 0) {
      return 0;
    }
    const std::size_t feed = text.line_start(line) - 1;
    const std::optional<Span> span = spans.covering(feed);
    if (!span) {
      return feed + 1;
    }
    byte = span->start;
  }
  return 0;
}

}  // namespace

void update(const syntax::Syntax& syntax, const textbuf::Text& text, const textbuf::Extent& edit,
            SpanList& spans) {
  if (markers_hold_feed(syntax)) {
    spans = SpanList(syntax.spans(text.to_string()));
    return;
  }
  const auto delta =
      static_cast<std::ptrdiff_t>(edit.inserted) - static_cast<std::ptrdiff_t>(edit.removed);
  const std::size_t edit_end = edit.byte + edit.inserted;
  const std::size_t from = restart_point(text, spans, edit.byte);
  for (std::size_t reach = first_reach;; reach *= 4) {
    const std::size_t limit = std::min(text.size(), edit_end + reach);
    const std::size_t line = text.line_of_byte(limit);
    const std::size_t end = line + 1 < text.lines() ? text.line_end(line) + 1 : text.size();
    // Only this window is read; its scan agrees with the whole text's up to any line feed it
    // does not cover, as in the string form.
    const std::string window = text.to_string({from, end});
    const Spans fresh = syntax.spans(window);
    const auto agreed = agreement(window, fresh, from, spans, delta, edit_end, end);
    if (agreed || end == text.size()) {
      splice(spans, fresh, from, agreed, delta);
      return;
    }
  }
}

void update(const syntax::Syntax& syntax, std::string_view text, const textbuf::Extent& edit,
            SpanList& spans) {
  update(syntax, textbuf::Text(text), edit, spans);
}

namespace {

// Just after the last line feed of `window` that no span of `fresh` covers, or nothing.
std::optional<std::size_t> last_restart(std::string_view window, const Spans& fresh) {
  std::size_t before = window.size();
  while (before > 0) {
    const void* found = memrchr(window.data(), '\n', before);
    if (found == nullptr) {
      return std::nullopt;
    }
    const auto feed = static_cast<std::size_t>(static_cast<const char*>(found) - window.data());
    const Span* span = covering(fresh, feed);
    if (span == nullptr) {
      return feed + 1;
    }
    before = span->start;
  }
  return std::nullopt;
}

}  // namespace

SpanList scan(const syntax::Syntax& syntax, const textbuf::Text& text, std::size_t piece) {
  if (markers_hold_feed(syntax)) {
    return SpanList(syntax.spans(text.to_string()));
  }
  Spans all;
  std::size_t from = 0;
  for (std::size_t reach = std::max<std::size_t>(piece, 1); from < text.size();) {
    const std::size_t line = text.line_of_byte(std::min(text.size(), from + reach));
    const std::size_t end = line + 1 < text.lines() ? text.line_end(line) + 1 : text.size();
    const std::string window = text.to_string({from, end});
    const Spans fresh = syntax.spans(window);
    // The scan of the window agrees with the whole text's up to a line feed it does not cover;
    // the next window starts after the last such one.
    const std::optional<std::size_t> cut = end == text.size()
                                               ? std::optional<std::size_t>(window.size())
                                               : last_restart(window, fresh);
    if (!cut) {
      reach *= 4;
      continue;
    }
    for (const Span& span : fresh) {
      if (span.start < *cut) {
        all.push_back(Span{span.start + from, span.end + from, span.cls});
      }
    }
    from += *cut;
    reach = std::max<std::size_t>(piece, 1);
  }
  return SpanList(all);
}

void update(const syntax::Syntax& syntax, std::string_view text, const textbuf::Extent& edit,
            std::vector<syntax::Span>& spans) {
  SpanList list(spans);
  update(syntax, text, edit, list);
  spans = list.all();
}

SpanList::SpanList(const std::vector<syntax::Span>& spans, std::size_t chunk)
    : chunk_(std::max<std::size_t>(chunk, 1)), size_(spans.size()) {
  chunks_ = chunked(spans);
}

std::vector<SpanList::Chunk> SpanList::chunked(const std::vector<syntax::Span>& spans) const {
  std::vector<Chunk> chunks;
  const std::size_t count = (spans.size() + chunk_ - 1) / chunk_;
  for (std::size_t i = 0, begin = 0; i < count; ++i) {
    const std::size_t end = spans.size() * (i + 1) / count;
    Chunk piece{spans[begin].start, {}};
    piece.spans.reserve(end - begin);
    for (std::size_t k = begin; k < end; ++k) {
      piece.spans.push_back(
          Span{spans[k].start - piece.offset, spans[k].end - piece.offset, spans[k].cls});
    }
    chunks.push_back(std::move(piece));
    begin = end;
  }
  return chunks;
}

std::pair<std::size_t, std::size_t> SpanList::locate(std::size_t byte) const {
  // The first chunk whose last span starts at or after `byte` holds the span sought.
  std::size_t low = 0;
  std::size_t high = chunks_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (offset_of(middle) + chunks_[middle].spans.back().start < byte) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == chunks_.size()) {
    return {chunks_.size(), 0};
  }
  const Chunk& chunk = chunks_[low];
  const std::size_t offset = offset_of(low);
  const std::size_t relative = byte < offset ? 0 : byte - offset;
  const auto span = std::partition_point(chunk.spans.begin(), chunk.spans.end(),
                                         [relative](const Span& s) { return s.start < relative; });
  return {low, static_cast<std::size_t>(span - chunk.spans.begin())};
}

std::optional<syntax::Span> SpanList::covering(std::size_t byte) const {
  // The last span starting at or before `byte` is the only one that can cover it.
  auto [chunk, index] = locate(byte + 1);
  if (index == 0) {
    if (chunk == 0) {
      return std::nullopt;
    }
    --chunk;
    index = chunks_[chunk].spans.size();
  }
  const Span& span = chunks_[chunk].spans[index - 1];
  const std::size_t offset = offset_of(chunk);
  if (byte >= offset + span.end) {
    return std::nullopt;
  }
  return Span{offset + span.start, offset + span.end, span.cls};
}

std::vector<syntax::Span> SpanList::overlapping(std::size_t begin, std::size_t end) const {
  std::vector<Span> found;
  if (const std::optional<Span> first = covering(begin); first && first->start < begin) {
    found.push_back(*first);
  }
  for (auto [chunk, index] = locate(begin); chunk < chunks_.size(); ++chunk, index = 0) {
    const Chunk& c = chunks_[chunk];
    const std::size_t offset = offset_of(chunk);
    for (; index < c.spans.size(); ++index) {
      if (offset + c.spans[index].start >= end) {
        return found;
      }
      found.push_back(
          Span{offset + c.spans[index].start, offset + c.spans[index].end, c.spans[index].cls});
    }
  }
  return found;
}

std::vector<syntax::Span> SpanList::all() const {
  std::vector<Span> spans;
  spans.reserve(size_);
  for (std::size_t chunk = 0; chunk < chunks_.size(); ++chunk) {
    const std::size_t offset = offset_of(chunk);
    for (const Span& span : chunks_[chunk].spans) {
      spans.push_back(Span{offset + span.start, offset + span.end, span.cls});
    }
  }
  return spans;
}

void SpanList::splice(std::size_t from, std::optional<std::size_t> until,
                      const std::vector<syntax::Span>& fresh, std::ptrdiff_t delta) {
  const auto first = locate(from);
  const auto last = until ? locate(*until) : std::pair{chunks_.size(), std::size_t{0}};
  const std::size_t count = chunks_.size();
  // The chunks rewritten: from the one holding the first replaced span to the one holding the
  // first span kept, which moves; the chunks after them only move.
  const std::size_t low = first.first < count ? first.first : (count > 0 ? count - 1 : 0);
  std::size_t high = std::max(last.first + (last.second > 0 ? 1 : 0), std::min(low + 1, count));
  high = std::min(high, count);
  // The chunks rewritten, and the next one, which a rewrite may take in, are stored as they
  // stand; the later ones keep the pending shift.
  shift_from(high + 1);
  std::vector<Span> flat;
  std::size_t replaced_from = 0;
  std::size_t kept_from = 0;
  for (std::size_t chunk = low; chunk < high; ++chunk) {
    replaced_from += chunk < first.first ? chunks_[chunk].spans.size() : 0;
    kept_from += chunk < last.first ? chunks_[chunk].spans.size() : 0;
  }
  replaced_from += first.first < high ? first.second : 0;
  kept_from += last.first < high ? last.second : 0;
  std::vector<Span> joined;
  for (std::size_t chunk = low; chunk < high; ++chunk) {
    for (const Span& span : chunks_[chunk].spans) {
      flat.push_back(
          Span{chunks_[chunk].offset + span.start, chunks_[chunk].offset + span.end, span.cls});
    }
  }
  // Unsigned arithmetic wraps, so adding the difference as a size_t moves either way.
  const auto shift = static_cast<std::size_t>(delta);
  joined.assign(flat.begin(), flat.begin() + static_cast<std::ptrdiff_t>(replaced_from));
  for (const Span& span : fresh) {
    joined.push_back(Span{span.start + from, span.end + from, span.cls});
  }
  for (std::size_t i = kept_from; i < flat.size(); ++i) {
    joined.push_back(Span{flat[i].start + shift, flat[i].end + shift, flat[i].cls});
  }
  // A rewrite that leaves few spans takes in the next chunk, so that chunks stay well filled.
  if (joined.size() < chunk_ / 2 && high < count) {
    for (const Span& span : chunks_[high].spans) {
      const std::size_t at = chunks_[high].offset + shift;  // stored exactly, see shift_from
      joined.push_back(Span{at + span.start, at + span.end, span.cls});
    }
    ++high;
  }
  size_ = size_ - (kept_from - replaced_from) + fresh.size();
  shift_from(high);
  std::vector<Chunk> pieces = chunked(joined);
  const std::size_t after = low + pieces.size();
  if (pieces.size() == high - low) {
    // As many chunks as before: rewritten in place, without moving the ones after them.
    std::move(pieces.begin(), pieces.end(), chunks_.begin() + static_cast<std::ptrdiff_t>(low));
  } else {
    chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(low),
                  chunks_.begin() + static_cast<std::ptrdiff_t>(high));
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(low),
                   std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
  }
  // The chunks after the rewritten ones, which kept the pending shift, now stand from `after`
  // on and move by the edit's difference as well.
  shift_from_ = after;
  shift_ += shift;
}

void SpanList::shift_from(std::size_t index) {
  index = std::min(index, chunks_.size());
  for (std::size_t chunk = shift_from_; chunk < index; ++chunk) {
    chunks_[chunk].offset += shift_;
  }
  for (std::size_t chunk = index; chunk < shift_from_; ++chunk) {
    chunks_[chunk].offset -= shift_;
  }
  shift_from_ = index;
}

}  // namespace oxel_core::widget::spans
