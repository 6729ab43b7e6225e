// What the editor keeps about its text (syntax spans, word counts, the find bar's count) and
// how it follows each change of the text instead of being rebuilt. Line positions are the
// rope's own: the editor keeps a copy of the text it last saw, which costs nothing.
#include <imgui_internal.h>

#include <cstdint>

#include "base/utf8.h"
#include "oxel_core/edits.h"
#include "oxel_core/widget.h"
#include "oxel_core/widget/spans.h"
#include "widget_frame.h"

namespace oxel_core::widget {

namespace text_field = toolkit::text_field;

namespace {

// The removed text the field's edit keeps for spreading it to the extra carets, at most: a
// larger removal is spread by its character count alone.
constexpr std::size_t removed_kept = std::size_t{1} << 16;

// `change` widened to whole characters: a byte comparison may stop inside a sequence shared
// by both texts.
textbuf::Difference on_characters(const textbuf::Text& older, textbuf::Difference change) {
  while (change.begin > 0 && base::utf8::is_continuation(older.at(change.begin))) {
    --change.begin;
  }
  while (change.old_end < older.size() && base::utf8::is_continuation(older.at(change.old_end))) {
    ++change.old_end;
    ++change.new_end;
  }
  return change;
}

}  // namespace

void TextEditor::rebuild(const textbuf::Text& text, bool first) {
  // A text changed without an edit to follow can no longer be told apart from the frozen one.
  if (words_aside_ != nullptr) {
    give_up_aside();
  }
  // Words counted before the first frame were counted from this text.
  model_.rebuild(text, first && model_.words_current());
  ++generation_;
}

void TextEditor::sync(const textbuf::Text& text, std::uint64_t revision) {
  const bool same =
      synced_ && (text.same_root(model_.text()) || (text.size() == model_.text().size() &&
                                                    (revision == revision_ || adopt_revision_)));
  if (!same) {
    const bool first = !synced_;
    rebuild(text, first);
  }
  model_.adopt(text);
  synced_ = true;
  revision_ = revision;
  adopt_revision_ = false;
  // Counted by the frame after the one that first shows the text rather than by the first
  // edit: the text appears without waiting for it, and the edits that follow only update the
  // counts, so typing never waits for a whole text to be counted.
  if (!model_.words_current() && words_frozen_) {
    take_words_aside(text, false);
  } else if (!model_.words_current()) {
    if (words_shown_) {
      count_words_now();
    }
    words_shown_ = !words_shown_;
  } else {
    words_shown_ = false;
  }
  if (recolour_) {
    recolour_ = false;
    ++generation_;
    // An empty edit at the end changes nothing but makes the field ask for colours again. After
    // a rebuild the field lays the new text out anyway; an edit would make it patch the old
    // layout instead.
    if (same) {
      text_field::note_edit(field_id(), text, text_field::Edit{text.chars(), 0, {}}, generation_);
    }
  }
}

void TextEditor::follow(const textbuf::Text& after, const textbuf::Extent& edit) {
  const textbuf::Text before = model_.text();
  model_.follow(after, edit);
  if (!model_.words_current() && words_aside_ != nullptr) {
    note_aside_change(after, edit);
  }
  search.follow(before, after, edit, generation_, generation_ + 1);
  ++generation_;
}

void TextEditor::apply_edits(textbuf::Text& text, std::span<const textbuf::ByteEdit> edits) {
  if (edits.empty()) {
    return;
  }
  const textbuf::Text before = text;
  textbuf::apply(text, edits);
  const textbuf::Extent extent = edits::extent_of(edits);
  follow(text, extent);
  const std::size_t start = before.char_of_byte(extent.byte);
  text_field::note_edit(
      field_id(), text,
      text_field::Edit{start, before.char_of_byte(extent.byte + extent.removed) - start,
                       text.to_string({extent.byte, extent.byte + extent.inserted})},
      generation_);
}

void TextEditor::follow_field_edit(const textbuf::Text& text, const text_field::Edit& edit) {
  field_edit_followed_ = true;
  const textbuf::ByteEdit bytes = textbuf::to_bytes(field_start_, edit);
  if (bytes.removed <= removed_kept) {
    field_removed_ = field_start_.to_string({bytes.byte, bytes.byte + bytes.removed});
  }
  follow(text, textbuf::extent_of(bytes));
}

void TextEditor::note_edit(const textbuf::Text& text, const textbuf::ByteEdit& edit,
                           std::uint64_t revision) {
  note_edit(
      text,
      textbuf::Difference{edit.byte, edit.byte + edit.removed, edit.byte + edit.inserted.size()},
      revision);
}

void TextEditor::note_edit(const textbuf::Text& text, const textbuf::Difference& change,
                           std::uint64_t revision) {
  if (!synced_) {
    return;
  }
  if (change.begin > change.old_end || change.begin > change.new_end ||
      change.old_end > model_.text().size() || change.new_end > text.size() ||
      model_.text().size() - change.old_end != text.size() - change.new_end) {
    // Not the change it claims to be: everything is rebuilt from the text.
    synced_ = false;
    return;
  }
  const textbuf::Text before = model_.text();
  const textbuf::Difference whole = on_characters(before, change);
  follow(text,
         textbuf::Extent{whole.begin, whole.old_end - whole.begin, whole.new_end - whole.begin});
  revision_ = revision;
  adopt_revision_ = false;
  const std::size_t start = before.char_of_byte(whole.begin);
  text_field::note_edit(field_id(), text,
                        text_field::Edit{start, before.char_of_byte(whole.old_end) - start,
                                         text.to_string({whole.begin, whole.new_end})},
                        generation_);
}

SearchOutcome TextEditor::draw_search(text_field::Glyphs& glyphs, textbuf::Text& text) {
  return search.draw(glyphs, text, caret, anchor, id, generation_,
                     [&](std::span<const textbuf::ByteEdit> edits) { apply_edits(text, edits); });
}

// The frame's edit: where the text the frame ends with differs from the one it began with.
// Both share every untouched subtree, so only the changed leaves are compared.
std::optional<textbuf::ByteEdit> frame_edit(const textbuf::Text& start, const textbuf::Text& end) {
  const std::optional<textbuf::Difference> change = textbuf::diff(start, end);
  if (!change) {
    return std::nullopt;
  }
  const textbuf::Difference whole = on_characters(start, *change);
  return textbuf::ByteEdit{whole.begin, whole.old_end - whole.begin,
                           end.to_string({whole.begin, whole.new_end})};
}

std::vector<text_field::Section> TextEditor::layout(const text_field::LayoutRequest& request) {
  const textbuf::Text& text = *request.text;
  if (request.edit != nullptr && !field_edit_followed_) {
    follow_field_edit(text, *request.edit);
  }
  // The one whole scan, when a text is first shown or its syntax changed, window by window;
  // edits rescan windows around them.
  model_.scan_spans();
  const spans::SpanList* spans = model_.spans();
  // Only the spans of the requested lines are handed on, so drawing reads nothing of the rest.
  const std::vector<syntax::Span> shown =
      spans != nullptr ? spans->overlapping(request.begin_byte, request.end_byte)
                       : std::vector<syntax::Span>{};
  return layout_job(text.size(), spans != nullptr ? &shown : nullptr, request.begin_byte,
                    request.end_byte, ImGui::GetColorU32(ImGuiCol_Text));
}

}  // namespace oxel_core::widget
