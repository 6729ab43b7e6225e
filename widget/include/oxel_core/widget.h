// The editor widget: the text editing surface of one view, with syntax colours, extra carets,
// the find and replace bar and the completion popup.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "oxel_core/completion.h"
#include "oxel_core/syntax.h"
#include "oxel_core/widget/background_count.h"
#include "oxel_core/widget/search.h"
#include "oxel_core/widget/spans.h"
#include "oxel_core/widget/suggest.h"
#include "oxel_core/widget/text_model.h"
#include "oxel_core/widget/word_index.h"
#include "textbuf/edit.h"
#include "textbuf/text.h"
#include "toolkit/text_field.h"

namespace oxel_core::widget {

// The colour of a syntax class, opaque and the same in every theme.
ImU32 class_colour(syntax::Class cls);

// The coloured sections of bytes [begin, end) of `text`: each span (ascending, not
// overlapping) that reaches into the range in its class colour, the bytes around them in
// `normal`. Without spans (no syntax) the range is one section in `normal`; an empty range
// has none.
std::vector<toolkit::text_field::Section> layout_job(std::string_view text,
                                                     const std::vector<syntax::Span>* spans,
                                                     std::size_t begin, std::size_t end,
                                                     ImU32 normal);

// The coloured sections as `layout_job` makes them, for a text of `size` bytes: the sections
// read nothing of the text but its size.
std::vector<toolkit::text_field::Section> layout_job(std::size_t size,
                                                     const std::vector<syntax::Span>* spans,
                                                     std::size_t begin, std::size_t end,
                                                     ImU32 normal);

struct Shown {
  toolkit::text_field::Result response;
  // The text changed in this frame: typing, a key command, the find bar or a completion.
  bool changed = false;
  // When the text changed: every change of the frame as one replacement in bytes of the text
  // the frame began with, on character boundaries.
  std::optional<textbuf::ByteEdit> edit;
};

class TextEditor {
 public:
  explicit TextEditor(std::uint64_t id = 0);

  // A (caret, anchor) range applied once by the next `show`, which then clears it.
  std::optional<std::pair<std::size_t, std::size_t>> pending_selection;
  // Exactly this many rows, with no scrolling; absent: the field fills the space it is given.
  std::optional<int> rows;
  // The extra carets, sorted and free of duplicates; the field's own caret is not among them.
  std::vector<std::size_t> carets;
  suggest::Suggest suggest;
  Search search;
  unsigned tab_width = 4;
  // Break long lines at the view's width; otherwise lines stay whole and scroll sideways.
  bool wrap = true;
  // Keeps the identifiers of this view's field, find bar and popup apart from other views'.
  std::uint64_t id = 0;
  // The primary caret (where typing happens) and the other end of the selection; read back
  // from the field every frame.
  std::size_t caret = 0;
  std::size_t anchor = 0;
  // Take the keyboard focus whenever no widget has it.
  bool take_focus = true;
  // The X11 primary selection for the field; not owned; nullptr: none.
  const toolkit::text_field::PrimarySelection* primary = nullptr;

  // One frame of the editor over `text`, which it edits in place, inside the current window.
  // - `revision` changes whenever the text changes other than by this editor. After a frame
  //   that changed the text, the next different revision is taken to be that text, as the
  //   owner records the change; everything cached about the text is kept per revision.
  // - `changed` is true when the text was modified in this frame.
  // - The editor keeps a copy of the rope (free) as the text its caches describe.
  Shown show(toolkit::text_field::Glyphs& glyphs, textbuf::Text& text, std::uint64_t revision);

  const std::optional<syntax::Syntax>& syntax() const { return model_.syntax(); }
  void set_syntax(std::optional<syntax::Syntax> rules);
  // Collapses the selection onto the caret, moved back to the end of the text if it lay
  // beyond it; returns the text's character count.
  std::size_t clamp_cursor(const textbuf::Text& text);
  // The completion words are counted afresh from the text the next `show` gets.
  // - The counting is done by the `show` after that one (so that a new text is on the screen
  //   before a large one is counted), or by the first edit if it comes sooner; reloads in a row
  //   count only once, and the edits after it update the counts instead of counting the whole
  //   text.
  void refresh_words();
  // The same as `refresh_words` for the text `frozen` (a copy of the rope, which nothing else
  // changes): when the next `show` gets the same text, its words are counted on a thread of
  // their own from then on and taken over by the first `show` after they are counted. Edits made
  // meanwhile do not wait for the count (nothing is suggested until it is taken over): the
  // stretch they changed is recounted when it is. Letting go of the editor never waits for it.
  // - `count` does the counting on that thread; by default `WordIndex::build`.
  using WordCounter = BackgroundCount::Counter;
  void count_words_aside(textbuf::Text frozen, WordCounter count = {});
  // The completion word list of `text`, most frequent first, where `text` is the text of the
  // last `show` or `note_edit`.
  completion::WordList words(const textbuf::Text& text);
  // The word counts as kept edit by edit, or nullptr while they wait to be counted afresh (by
  // the second `show` of a text, see `refresh_words`).
  const word_index::WordIndex* word_counts() const { return model_.words(); }
  // The syntax spans of the text as of the last frame, kept edit by edit, or nullptr while
  // they wait to be scanned afresh (or there is no syntax).
  const spans::SpanList* spans() const { return model_.spans(); }
  void request_focus() const;
  bool has_focus() const;
  // Opens the find bar in replace mode or find-only mode and asks for focus in its find field.
  void open_find(bool replace);
  // Replaces the bar's texts; a non-empty find text also becomes the last search.
  void set_search_terms(std::string find, std::string replacement);
  // The owner changed the text the editor last saw by `edit` (in bytes of that text) into
  // `text`, now at `revision`: what is cached about the text follows the edit instead of being
  // rebuilt. An edit that does not fit the sizes makes the next `show` rebuild.
  void note_edit(const textbuf::Text& text, const textbuf::ByteEdit& edit, std::uint64_t revision);
  // The same for an edit given by where it lies in both texts, as a history step or a
  // comparison reports it.
  void note_edit(const textbuf::Text& text, const textbuf::Difference& change,
                 std::uint64_t revision);
  // The text the editor's caches describe: the text of its last `show` or `note_edit`.
  const textbuf::Text& text() const { return model_.text(); }
  // The identifier of the text field, from ("oxel-core-text-editor", `id`).
  ImGuiID field_id() const;

 private:
  struct Frame;

  void sync(const textbuf::Text& text, std::uint64_t revision);
  void rebuild(const textbuf::Text& text, bool first = false);
  // Follows `edit`, which turned the text the caches describe into `after`.
  void follow(const textbuf::Text& after, const textbuf::Extent& edit);
  // Makes `edits` in `text` and follows them, telling the field.
  void apply_edits(textbuf::Text& text, std::span<const textbuf::ByteEdit> edits);
  void follow_field_edit(const textbuf::Text& text, const toolkit::text_field::Edit& edit);
  std::vector<toolkit::text_field::Section> layout(
      const toolkit::text_field::LayoutRequest& request);
  SearchOutcome draw_search(toolkit::text_field::Glyphs& glyphs, textbuf::Text& text);
  void draw_text(Frame& frame, toolkit::text_field::Glyphs& glyphs, textbuf::Text& text);
  void draw_highlight(const Frame& frame) const;
  void draw_carets(const Frame& frame) const;
  void decide_range(Frame& frame);
  void apply_range(Frame& frame);
  void add_alt_click_caret(const Frame& frame);
  bool spread_edit(Frame& frame, textbuf::Text& text);
  void finish_words_and_popup(Frame& frame, const textbuf::Text& text, bool spread);
  // Counts the words of the text now, giving up a count made aside.
  void count_words_now();
  // Starts the count aside of `text` when it is the frozen text (by the first frame), then
  // takes it over once it is ready, or with `wait` waiting for it, and recounts what the edits
  // since changed.
  void take_words_aside(const textbuf::Text& text, bool wait);
  // Keeps a count aside going while the text moves away from the frozen one by `edit`.
  void note_aside_change(const textbuf::Text& text, const textbuf::Extent& edit);
  // Lets a count aside run to its end without waiting for it or using it.
  void give_up_aside();
  void refresh_suggestions(const textbuf::Text& text);

  // What is kept about the text, as of `revision_`.
  bool synced_ = false;
  std::uint64_t revision_ = 0;
  bool adopt_revision_ = false;
  // Counts every change of the text seen; the field and the find bar key their caches by it.
  std::uint64_t generation_ = 1;
  // The text the caches describe, its spans and its word counts; line positions are asked of
  // the text directly.
  text_model::TextModel model_;
  // Whether a `show` has drawn the text the counts wait for.
  bool words_shown_ = false;
  // The words of `words_frozen_` counted on a thread of their own.
  std::unique_ptr<BackgroundCount> words_aside_;
  std::optional<textbuf::Text> words_frozen_;
  WordCounter words_counter_;
  // While the count aside runs and the text is no longer the frozen one: the text still starts
  // with the frozen text's first `head` bytes and ends with its last `tail` bytes.
  struct KeptEnds {
    std::size_t head = 0;
    std::size_t tail = 0;
  };
  std::optional<KeptEnds> aside_kept_;
  // The text as the frame began, and as the field got it.
  textbuf::Text frame_start_;
  textbuf::Text field_start_;
  bool field_edit_followed_ = false;
  // The text the field's edit of this frame removed, when short.
  std::optional<std::string> field_removed_;
  // The syntax changed: the field asks for colours again.
  bool recolour_ = false;
};

}  // namespace oxel_core::widget
