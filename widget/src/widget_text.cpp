// What the editor keeps about its text (line index, syntax spans, word counts) and how it
// follows each change of the text instead of being rebuilt.
#include <imgui_internal.h>

#include <cstdint>
#include <cstring>

#include "base/utf8.h"
#include "oxel_core/edits.h"
#include "oxel_core/widget.h"
#include "oxel_core/widget/spans.h"
#include "toolkit/input.h"
#include "widget_frame.h"

namespace oxel_core::widget {

namespace text_field = toolkit::text_field;

namespace {

// Characters kept on either side of the field's selection before the field runs: the words
// the field's edit removes are uncounted from there. Edits reaching further are followed by
// counting all words again.
constexpr std::size_t snapshot_margin = 1024;
constexpr std::size_t snapshot_limit = std::size_t{1} << 22U;

// Whether this frame's input can make the field edit: any key, typed text or button.
bool input_may_edit() {
  for (const toolkit::FrameEvent& event : toolkit::frame_events()) {
    if (!std::holds_alternative<toolkit::PointerMove>(event.event) &&
        !std::holds_alternative<toolkit::Wheel>(event.event)) {
      return true;
    }
  }
  return false;
}

// Whether the find bar `name` can change the text this frame: its commands come from Enter
// and Ctrl+Enter or from a click on one of its buttons.
bool bar_may_edit(const std::string& name) {
  const ImGuiWindow* bar = ImGui::FindWindowByName(name.c_str());
  for (const toolkit::FrameEvent& event : toolkit::frame_events()) {
    const auto* press = std::get_if<toolkit::KeyPress>(&event.event);
    const auto* button = std::get_if<toolkit::PointerButton>(&event.event);
    if ((press != nullptr && press->key == toolkit::Key::Enter) ||
        (button != nullptr && (bar == nullptr || bar->Rect().Contains(button->position)))) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::size_t TextEditor::byte_of(std::string_view text, std::size_t position) const {
  const std::size_t line = lines_.line_of_char(position);
  const std::size_t begin = lines_.start_byte(line);
  const std::size_t offset = position - std::min(position, lines_.start_char(line));
  return begin + base::utf8::byte_of_char(text.substr(begin), offset);
}

void TextEditor::rebuild(std::string_view text) {
  // A text changed without an edit to follow can no longer be told apart from the frozen one.
  if (words_aside_ != nullptr) {
    give_up_aside();
  }
  frame_edit_lost_ = true;
  lines_.build(text);
  spans_current_ = false;
  words_current_ = false;
  ++generation_;
}

void TextEditor::sync(std::string_view text, std::uint64_t revision) {
  const bool same =
      synced_ && text.size() == lines_.bytes() && (revision == revision_ || adopt_revision_);
  if (!same) {
    const bool first = !synced_;
    const bool words_were_current = words_current_;
    rebuild(text);
    // Words counted before the first frame were counted from this text.
    words_current_ = first && words_were_current;
  }
  synced_ = true;
  revision_ = revision;
  adopt_revision_ = false;
  // Counted by the frame after the one that first shows the text rather than by the first
  // edit: the text appears without waiting for it, and the edits that follow only update the
  // counts, so typing never waits for a whole text to be counted.
  if (!words_current_ && words_frozen_) {
    take_words_aside(text, false);
  } else if (!words_current_) {
    if (words_shown_) {
      count_words_now(text);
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
      text_field::note_edit(field_id(), text, text_field::Edit{lines_.chars(), 0, {}}, generation_);
    }
  }
}

void TextEditor::follow(std::string_view text, const TextChange& change) {
  add_to_frame_edit(text, change);
  lines_.apply(change.byte, change.start, change.removed_bytes, change.removed_chars,
               text.substr(change.byte, change.inserted_bytes));
  if (syntax_ && spans_current_) {
    spans::update(*syntax_, text,
                  textbuf::Extent{change.byte, change.removed_bytes, change.inserted_bytes},
                  spans_);
  }
  if (!words_current_ && words_aside_ != nullptr) {
    note_aside_change(text, change);
  }
  if (words_current_) {
    if (change.removed) {
      words_.replace(text, change.byte, *change.removed, change.inserted_bytes);
    } else {
      words_current_ = false;
    }
  }
  if (change.removed) {
    search.follow(text, change.byte, *change.removed, change.inserted_bytes, generation_,
                  generation_ + 1);
  }
  ++generation_;
}

// Grows the frame's edit to cover `change`, which turned the text before it into `text`. The bytes
// the frame's edit removes are those it removed already plus those around it that `change`
// removed or that still stand in `text`.
void TextEditor::add_to_frame_edit(std::string_view text, const TextChange& change) {
  if (frame_edit_lost_ || !change.removed) {
    frame_edit_lost_ = true;
    frame_edit_.reset();
    return;
  }
  if (!frame_edit_) {
    frame_edit_ = ByteEdit{change.byte, std::string(*change.removed), change.inserted_bytes};
    return;
  }
  // In the bytes of the text before `change`: the frame's edit ends at `end`, `change` covers
  // [from, to); both are grown to their union [start, stop).
  ByteEdit& edit = *frame_edit_;
  const std::size_t end = edit.byte + edit.inserted;
  const std::size_t from = change.byte;
  const std::size_t to = change.byte + change.removed_bytes;
  const std::size_t start = std::min(edit.byte, from);
  const std::size_t stop = std::max(end, to);
  // A byte of the text before `change`, outside the range it removed, as it stands in `text`.
  const auto before = [&](std::size_t first, std::size_t last) {
    std::string bytes;
    for (std::size_t at = first; at < last;) {
      if (at >= from && at < to) {
        const std::size_t until = std::min(last, to);
        bytes.append(change.removed->substr(at - from, until - at));
        at = until;
      } else {
        const std::size_t until = at < from ? std::min(last, from) : last;
        const std::size_t shifted =
            at < from ? at : at - change.removed_bytes + change.inserted_bytes;
        bytes.append(text.substr(shifted, until - at));
        at = until;
      }
    }
    return bytes;
  };
  edit.removed = before(start, edit.byte) + edit.removed + before(end, stop);
  edit.byte = start;
  edit.inserted = stop - start - change.removed_bytes + change.inserted_bytes;
}

// The one replacement that turns `before`, the text the line index describes, into `after`,
// on character boundaries; the old bytes are left to the caller.
TextEditor::TextChange TextEditor::diff(std::string_view before, std::string_view after) const {
  const auto [prefix, old_end, new_end] = edits::changed_bytes(before, after);
  TextChange change;
  change.byte = prefix;
  change.removed_bytes = old_end - prefix;
  change.inserted_bytes = new_end - prefix;
  const std::size_t line = lines_.line_of_byte(prefix);
  const std::size_t line_start = lines_.start_byte(line);
  change.start = lines_.start_char(line) +
                 base::utf8::count_chars(before.substr(line_start, prefix - line_start));
  change.removed_chars = base::utf8::count_chars(before.substr(prefix, change.removed_bytes));
  return change;
}

void TextEditor::replace_text(std::string& text, std::string&& replacement) {
  TextChange change = diff(text, replacement);
  if (change.removed_bytes == 0 && change.inserted_bytes == 0) {
    return;
  }
  const std::string removed = text.substr(change.byte, change.removed_bytes);
  change.removed = removed;
  text = std::move(replacement);
  follow(text, change);
  text_field::note_edit(field_id(), text,
                        text_field::Edit{change.start, change.removed_chars,
                                         text.substr(change.byte, change.inserted_bytes)},
                        generation_);
}

void TextEditor::take_snapshot(std::string_view text) {
  snapshot_.reset();
  if (!input_may_edit()) {
    return;
  }
  const std::size_t chars = lines_.chars();
  const auto selection =
      text_field::selection(field_id()).value_or(text_field::Selection{caret, anchor});
  const std::size_t low = std::min(selection.min(), chars);
  const std::size_t high = std::min(selection.max(), chars);
  const std::size_t start = low > snapshot_margin ? low - snapshot_margin : 0;
  const std::size_t end = std::min(chars, high + snapshot_margin);
  if (end - start > snapshot_limit) {
    return;
  }
  const std::size_t begin = byte_of(text, start);
  snapshot_ =
      Snapshot{start, end - start, std::string(text.substr(begin, byte_of(text, end) - begin))};
}

void TextEditor::follow_field_edit(std::string_view text, const text_field::Edit& edit) {
  field_edit_followed_ = true;
  TextChange change;
  change.start = edit.start;
  change.removed_chars = edit.removed;
  // The text before the edit is as it was, so the old line index still finds its start.
  change.byte = byte_of(text, edit.start);
  change.inserted_bytes = edit.inserted.size();
  change.removed_bytes = lines_.bytes() + change.inserted_bytes - text.size();
  if (snapshot_ && snapshot_->start <= edit.start &&
      edit.start + edit.removed <= snapshot_->start + snapshot_->chars) {
    const std::string_view kept = snapshot_->text;
    const std::size_t from = base::utf8::byte_of_char(kept, edit.start - snapshot_->start);
    const std::size_t to =
        base::utf8::byte_of_char(kept, edit.start + edit.removed - snapshot_->start);
    if (to - from == change.removed_bytes) {
      change.removed = kept.substr(from, to - from);
      field_removed_ = std::string(*change.removed);
    }
  }
  follow(text, change);
}

void TextEditor::note_edit(std::string_view text, const Change& change, std::uint64_t revision) {
  if (!synced_) {
    return;
  }
  if (lines_.bytes() + change.inserted.size() != text.size() + change.removed.size()) {
    // Not the change it claims to be: everything is rebuilt from the text.
    synced_ = false;
    return;
  }
  TextChange followed;
  followed.start = change.start;
  followed.removed_chars = base::utf8::count_chars(change.removed);
  followed.byte = byte_of(text, change.start);
  followed.removed_bytes = change.removed.size();
  followed.inserted_bytes = change.inserted.size();
  followed.removed = change.removed;
  follow(text, followed);
  revision_ = revision;
  adopt_revision_ = false;
  text_field::note_edit(field_id(), text,
                        text_field::Edit{change.start, followed.removed_chars, change.inserted},
                        generation_);
}

SearchOutcome TextEditor::draw_search(text_field::Glyphs& glyphs, std::string& text) {
  std::optional<std::string> before;
  if (search.open && bar_may_edit(search_window_name(id))) {
    before = text;
  }
  SearchOutcome outcome = search.draw(glyphs, text, caret, anchor, id, generation_);
  if (!outcome.changed) {
    return outcome;
  }
  if (!before) {
    // Without the old text the change is the whole text.
    const std::size_t old_chars = lines_.chars();
    rebuild(text);
    text_field::note_edit(field_id(), text, text_field::Edit{0, old_chars, text}, generation_);
    return outcome;
  }
  TextChange change = diff(*before, text);
  change.removed = std::string_view(*before).substr(change.byte, change.removed_bytes);
  follow(text, change);
  text_field::note_edit(field_id(), text,
                        text_field::Edit{change.start, change.removed_chars,
                                         text.substr(change.byte, change.inserted_bytes)},
                        generation_);
  return outcome;
}

std::vector<text_field::Section> TextEditor::layout(const text_field::LayoutRequest& request) {
  const std::string text = request.text->to_string();
  if (request.edit != nullptr && !field_edit_followed_) {
    follow_field_edit(text, *request.edit);
  }
  if (syntax_ && !spans_current_) {
    spans_ = spans::SpanList(syntax_->spans(text));
    spans_current_ = true;
  }
  // Only the spans of the requested lines are handed on, so drawing reads nothing of the rest.
  const std::vector<syntax::Span> shown =
      syntax_ ? spans_.overlapping(request.begin_byte, request.end_byte)
              : std::vector<syntax::Span>{};
  return layout_job(text, syntax_ ? &shown : nullptr, request.begin_byte, request.end_byte,
                    ImGui::GetColorU32(ImGuiCol_Text));
}

}  // namespace oxel_core::widget
