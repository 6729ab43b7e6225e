// The editor's frame in its fourteen steps and the operations its owner calls.
#include "oxel_core/widget.h"

#include <imgui_internal.h>

#include <algorithm>

#include "oxel_core/carets.h"
#include "oxel_core/widget/keys.h"
#include "toolkit/input.h"
#include "widget_frame.h"

namespace oxel_core::widget {

namespace text_field = toolkit::text_field;

namespace {

// No widget has the keyboard focus, and none is about to take it: a focus request made earlier
// in the frame (the find bar's, for one) takes effect only in a later frame.
bool keyboard_focus_free() {
  const ImGuiContext& context = *GImGui;
  // Focusing the field's window closes every open pop-up: a menu must keep the keyboard.
  return context.ActiveId == 0 && context.NavNextActivateId == 0 && context.NavActivateId == 0 &&
         !context.NavMoveSubmitted && !context.NavMoveScoringItems &&
         !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

}  // namespace

TextEditor::TextEditor(std::uint64_t view) : id(view) {}

ImGuiID TextEditor::field_id() const {
  return ImHashData(&id, sizeof id, ImHashStr("oxel-core-text-editor"));
}

Shown TextEditor::show(text_field::Glyphs& glyphs, textbuf::Text& text, std::uint64_t revision) {
  Frame frame;
  frame.field = field_id();
  sync(text, revision);
  frame_start_ = text;
  frame.focused = text_field::has_focus(frame.field);
  frame.typed = !toolkit::typed_text().empty();
  frame.commands =
      keys::run(text, keys::Frame{caret, anchor, frame.focused, frame.typed, tab_width},
                keys::Targets{carets, search, suggest},
                [&](std::span<const textbuf::ByteEdit> edits) { apply_edits(text, edits); });
  frame.found = draw_search(glyphs, text);
  decide_range(frame);
  if (search.open && !text_field::has_focus(frame.field) && (frame.range || caret != anchor)) {
    frame.highlight = frame.range.value_or(Range{caret, anchor});
  }
  frame.caret_before = caret;
  frame.spreading = !carets.empty();
  draw_text(frame, glyphs, text);
  if (take_focus && keyboard_focus_free()) {
    text_field::request_focus(frame.field);
  }
  apply_range(frame);
  add_alt_click_caret(frame);
  const bool spread = frame.spreading && spread_edit(frame, text);
  finish_words_and_popup(frame, text, spread);
  const bool changed =
      frame.commands.changed || frame.found.changed || frame.response.changed || spread;
  std::optional<textbuf::ByteEdit> edit;
  if (changed) {
    edit = frame_edit(frame_start_, text);
  }
  // The frame's start is let go of, so that its blocks are not kept beyond the frame.
  frame_start_ = textbuf::Text();
  field_start_ = textbuf::Text();
  return Shown{frame.response, changed, std::move(edit)};
}

// Each later source of a caret range overrides the earlier ones: a key command, the find bar's
// match, the find bar's carets, the owner's pending selection.
void TextEditor::decide_range(Frame& frame) {
  frame.range = frame.commands.range;
  if (frame.found.selection) {
    frame.range = frame.found.selection;
  }
  if (!frame.found.carets.empty()) {
    frame.range = Range{frame.found.carets.front(), frame.found.carets.front()};
    carets.assign(frame.found.carets.begin() + 1, frame.found.carets.end());
  }
  if (pending_selection) {
    frame.range = *pending_selection;
    pending_selection.reset();
  }
}

void TextEditor::apply_range(Frame& frame) {
  if (frame.range) {
    text_field::set_selection(frame.field,
                              text_field::Selection{frame.range->first, frame.range->second});
    caret = frame.range->first;
    anchor = frame.range->second;
  } else if (const auto selection = text_field::selection(frame.field)) {
    caret = selection->caret;
    anchor = selection->anchor;
  }
}

// A primary click with Alt held leaves an extra caret where the caret was; the click itself
// moves the primary caret as usual.
void TextEditor::add_alt_click_caret(const Frame& frame) {
  if (!frame.response.clicked) {
    return;
  }
  bool alt = toolkit::current_mods().alt;
  for (const toolkit::FrameEvent& event : toolkit::frame_events()) {
    const auto* button = std::get_if<toolkit::PointerButton>(&event.event);
    if (button != nullptr && button->button == 0 && button->down) {
      alt = button->mods.alt;
    }
  }
  if (alt) {
    carets::add_caret(carets, frame.caret_before);
  }
}

// Repeats the field's edit at every extra caret. The field reports its edit exactly, so it is
// used as it is rather than found again by comparing texts.
bool TextEditor::spread_edit(Frame& frame, textbuf::Text& text) {
  const auto& edit = frame.response.edit;
  if (!frame.response.changed || !edit) {
    return false;
  }
  std::optional<std::string_view> removed;
  if (field_removed_) {
    removed = *field_removed_;
  }
  const edits::EditList repeats =
      carets::spread(text, *edit, frame.caret_before, caret, carets, removed);
  apply_edits(text, repeats.edits);
  caret = anchor = repeats.caret;
  text_field::set_selection(frame.field, text_field::Selection{caret, caret});
  return true;
}

void TextEditor::finish_words_and_popup(Frame& frame, const textbuf::Text& text, bool spread) {
  if (frame.commands.changed || frame.found.changed || frame.response.changed || spread) {
    // A count aside is taken over when ready rather than done again here.
    if (!model_.words_current() && words_aside_ == nullptr) {
      count_words_now();
    }
    // Only typing opens or refreshes the popup: not a paste, a deletion or a command.
    if (!frame.response.changed || !frame.typed) {
      suggest.shown = false;
    } else {
      refresh_suggestions(text);
    }
    adopt_revision_ = true;
  }
  if (!text_field::has_focus(frame.field)) {
    suggest.shown = false;
  }
  // After a spread the laid-out text no longer matches the text; the popup shows from the
  // next frame on.
  const bool laid_out = frame.response.text_area.GetWidth() > 0 && !spread;
  if (suggest::active(suggest) && laid_out) {
    suggest::draw(suggest, frame.response.laid_out, caret, id);
  }
}

// Only the word at the caret is read.
void TextEditor::refresh_suggestions(const textbuf::Text& text) {
  completion::WordList candidates;
  if (!suggest.dismissed && model_.words_current()) {
    const textbuf::CharRange word = completion::current_word(text, caret);
    if (word.end > word.start) {
      candidates = model_.words()->starting_with(
          text.to_string({text.byte_of_char(word.start), text.byte_of_char(word.end)}));
    }
  }
  suggest.refresh(text, caret, std::move(candidates));
}

void TextEditor::set_syntax(std::optional<syntax::Syntax> rules) {
  model_.set_syntax(std::move(rules));
  recolour_ = true;
}

std::size_t TextEditor::clamp_cursor(const textbuf::Text& text) {
  const std::size_t chars = text.chars();
  caret = anchor = std::min(caret, chars);
  return chars;
}

void TextEditor::refresh_words() {
  // The next `show` counts the text it is given.
  model_.forget_words();
  words_shown_ = false;
  give_up_aside();
}

void TextEditor::give_up_aside() {
  // The count's thread keeps what it reads: letting go of it never waits.
  words_aside_.reset();
  words_frozen_.reset();
  words_counter_ = nullptr;
  aside_kept_.reset();
}

void TextEditor::count_words_aside(textbuf::Text frozen, WordCounter count) {
  refresh_words();
  words_frozen_ = std::move(frozen);
  words_counter_ = std::move(count);
}

void TextEditor::count_words_now() {
  give_up_aside();
  model_.count_words();
}

void TextEditor::take_words_aside(const textbuf::Text& text, bool wait) {
  if (words_aside_ == nullptr) {
    // The first frame starts the count, once its text is on the screen and only if it is the
    // frozen text: otherwise the frames count the text as for `refresh_words`.
    if (text.same_root(*words_frozen_) || text == *words_frozen_) {
      words_aside_ = std::make_unique<BackgroundCount>(*words_frozen_, words_counter_);
    } else {
      words_frozen_.reset();
    }
    return;
  }
  if (std::optional<word_index::WordIndex> counted = words_aside_->take(wait)) {
    words_aside_.reset();
    // All the edits since, as one replacement of what lies between the kept ends.
    const KeptEnds kept = aside_kept_.value_or(KeptEnds{words_frozen_->size(), 0});
    model_.take_words(std::move(*counted), *words_frozen_, kept.head, kept.tail);
    words_frozen_.reset();
    aside_kept_.reset();
  }
}

void TextEditor::note_aside_change(const textbuf::Text& text, const textbuf::Extent& edit) {
  const std::size_t old_size = text.size() + edit.removed - edit.inserted;
  KeptEnds kept{edit.byte, old_size - edit.byte - edit.removed};
  if (aside_kept_) {
    kept.head = std::min(kept.head, aside_kept_->head);
    kept.tail = std::min(kept.tail, aside_kept_->tail);
  }
  aside_kept_ = kept;
}

completion::WordList TextEditor::words(const textbuf::Text& text) {
  if (!model_.words_current() && words_aside_ != nullptr) {
    take_words_aside(text, true);
  }
  if (!model_.words_current()) {
    count_words_now();
  }
  return model_.words()->list();
}

void TextEditor::request_focus() const { text_field::request_focus(field_id()); }

bool TextEditor::has_focus() const { return text_field::has_focus(field_id()); }

void TextEditor::open_find(bool replace) {
  search.open = true;
  search.replace_mode = replace;
  search.focus_request = true;
}

void TextEditor::set_search_terms(std::string find, std::string replacement) {
  if (!find.empty()) {
    search.last_search = find;
  }
  search.find = std::move(find);
  search.replacement = std::move(replacement);
}

}  // namespace oxel_core::widget
