// Syntax spans of an editor's text kept up to date edit by edit: only the stretch from the
// edit to where the scan falls back into step with the old one is scanned again.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "oxel_core/syntax.h"
#include "textbuf/edit.h"

namespace oxel_core::widget::spans {

// Spans in ascending order, not overlapping, held in chunks whose spans count from the chunk's
// own offset: an edit rewrites the chunks it touches, and the chunks after it share one pending
// shift, so that edits in one place touch nothing after it; an edit elsewhere first settles the
// chunks between the two places.
class SpanList {
 public:
  SpanList() = default;
  // `chunk` spans at most per chunk; tests pass small sizes to reach every chunk boundary.
  explicit SpanList(const std::vector<syntax::Span>& spans, std::size_t chunk = 256);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // The span covering byte `byte`, if any.
  std::optional<syntax::Span> covering(std::size_t byte) const;
  // The spans that overlap bytes [begin, end), in order.
  std::vector<syntax::Span> overlapping(std::size_t begin, std::size_t end) const;
  std::vector<syntax::Span> all() const;
  // Replaces the spans starting in [from, until) (until: to the end when absent) by `fresh`,
  // whose positions count from `from`, and moves the spans from `until` on by `delta`.
  void splice(std::size_t from, std::optional<std::size_t> until,
              const std::vector<syntax::Span>& fresh, std::ptrdiff_t delta);

  friend bool operator==(const SpanList& a, const SpanList& b) { return a.all() == b.all(); }

 private:
  struct Chunk {
    std::size_t offset = 0;
    std::vector<syntax::Span> spans;
  };
  // The chunk and index of the first span starting at or after `byte`.
  std::pair<std::size_t, std::size_t> locate(std::size_t byte) const;
  // Chunks of absolute spans, each `chunk_` spans at most and about evenly filled.
  std::vector<Chunk> chunked(const std::vector<syntax::Span>& spans) const;

  // Where chunk `index` starts, its pending shift included.
  std::size_t offset_of(std::size_t index) const {
    return index < shift_from_ ? chunks_[index].offset : chunks_[index].offset + shift_;
  }
  // Makes the pending shift cover exactly the chunks from `index` on.
  void shift_from(std::size_t index);

  std::vector<Chunk> chunks_;
  // The chunks from `shift_from_` on start that much later than stored (modulo 2^64).
  std::size_t shift_from_ = 0;
  std::size_t shift_ = 0;
  std::size_t chunk_ = 256;
  std::size_t size_ = 0;
};

// Turns `spans`, those of the text before `edit`, into `syntax.spans(text)` of `text`, the
// text after it.
// - The scan restarts at a line whose preceding line feed no span covers, and stops at the
//   first such line feed after the edit that no old span covered either: from there on the
//   old scan and the new one agree, so the old spans only move.
// - Markers containing a line feed (possible only when set by hand) make the whole text be
//   scanned again.
// - This form makes a rope of the string and reads it as the rope form does (for tests and
//   small texts).
void update(const syntax::Syntax& syntax, std::string_view text, const textbuf::Extent& edit,
            SpanList& spans);
// The same over a rope: only the window from the restart line to the point of agreement is
// copied out and scanned.
void update(const syntax::Syntax& syntax, const textbuf::Text& text, const textbuf::Extent& edit,
            SpanList& spans);
// `syntax.spans` of a whole rope, scanned in windows of about `piece` bytes cut after line feeds
// that no span covers, so that no copy of the whole text is made.
SpanList scan(const syntax::Syntax& syntax, const textbuf::Text& text,
              std::size_t piece = std::size_t{1} << 20);
// The same over a plain list of spans.
void update(const syntax::Syntax& syntax, std::string_view text, const textbuf::Extent& edit,
            std::vector<syntax::Span>& spans);

}  // namespace oxel_core::widget::spans
