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

// Just after the last line feed before `byte` that no span covers, or 0. The scan is between
// tokens there, so scanning from there gives what scanning the whole text gives.
std::size_t restart_point(std::string_view text, const Spans& spans, std::size_t byte) {
  while (byte > 0) {
    const void* found = memrchr(text.data(), '\n', byte);
    if (found == nullptr) {
      return 0;
    }
    const auto feed = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    const Span* span = covering(spans, feed);
    if (span == nullptr) {
      return feed + 1;
    }
    byte = span->start;
  }
  return 0;
}

// The first line feed in [from, end) of the new text that neither the new scan (`fresh`, with
// offsets from `base`) nor the old one (`old`, at the feed's old place) covers.
std::optional<std::size_t> agreement(std::string_view text, const Spans& fresh, std::size_t base,
                                     const Spans& old, std::ptrdiff_t delta, std::size_t from,
                                     std::size_t end) {
  std::size_t p = from;
  while (p < end) {
    const void* found = std::memchr(text.data() + p, '\n', end - p);
    if (found == nullptr) {
      return std::nullopt;
    }
    const auto feed = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    if (const Span* span = covering(fresh, feed - base)) {
      p = span->end + base;
      continue;
    }
    const std::size_t old_feed = feed - static_cast<std::size_t>(delta);
    if (const Span* span = covering(old, old_feed)) {
      p = span->end + static_cast<std::size_t>(delta);
      continue;
    }
    return feed;
  }
  return std::nullopt;
}

// Replaces the old spans from byte `from` on up to the old place of `feed` (or to the end) by
// the fresh ones before `feed`, and moves the old spans after it by `delta`.
void splice(Spans& spans, const Spans& fresh, std::size_t from, std::optional<std::size_t> feed,
            std::ptrdiff_t delta) {
  const auto by_start = [](const Span& span, std::size_t value) { return span.start < value; };
  const auto first = std::lower_bound(spans.begin(), spans.end(), from, by_start);
  auto last = spans.end();
  if (feed) {
    last = std::lower_bound(first, spans.end(), *feed - static_cast<std::size_t>(delta), by_start);
  }
  std::size_t taken = fresh.size();
  if (feed) {
    taken = static_cast<std::size_t>(
        std::lower_bound(fresh.begin(), fresh.end(), *feed - from, by_start) - fresh.begin());
  }
  const auto at = static_cast<std::size_t>(first - spans.begin());
  const auto replaced = static_cast<std::size_t>(last - first);
  if (taken > replaced) {
    spans.insert(last, taken - replaced, Span{0, 0, syntax::Class::Comment});
  } else {
    spans.erase(first + static_cast<std::ptrdiff_t>(taken), last);
  }
  for (std::size_t i = 0; i < taken; ++i) {
    spans[at + i] = Span{fresh[i].start + from, fresh[i].end + from, fresh[i].cls};
  }
  for (std::size_t i = at + taken; i < spans.size(); ++i) {
    spans[i].start += static_cast<std::size_t>(delta);
    spans[i].end += static_cast<std::size_t>(delta);
  }
}

}  // namespace

void update(const syntax::Syntax& syntax, std::string_view text, const textbuf::Extent& edit,
            std::vector<syntax::Span>& spans) {
  if (markers_hold_feed(syntax)) {
    spans = syntax.spans(text);
    return;
  }
  // Unsigned arithmetic wraps, so adding the difference as a size_t moves either way.
  const auto delta =
      static_cast<std::ptrdiff_t>(edit.inserted) - static_cast<std::ptrdiff_t>(edit.removed);
  const std::size_t edit_end = edit.byte + edit.inserted;
  const std::size_t from = restart_point(text, spans, edit.byte);
  for (std::size_t reach = first_reach;; reach *= 4) {
    const std::size_t limit = std::min(text.size(), edit_end + reach);
    const void* feed = std::memchr(text.data() + limit, '\n', text.size() - limit);
    const std::size_t end =
        feed == nullptr
            ? text.size()
            : static_cast<std::size_t>(static_cast<const char*>(feed) - text.data()) + 1;
    // Each scan ends after a line feed: the scan of this piece agrees with the scan of the
    // whole text up to any line feed it does not cover.
    const Spans fresh = syntax.spans(text.substr(from, end - from));
    const auto agreed = agreement(text, fresh, from, spans, delta, edit_end, end);
    if (agreed || end == text.size()) {
      splice(spans, fresh, from, agreed, delta);
      return;
    }
  }
}

}  // namespace oxel_core::widget::spans
