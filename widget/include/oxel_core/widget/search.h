// The find and replace bar of one editor view: its state, the floating "Find" window with its
// keys and commands, and the match jumps that Repeat last search shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "oxel_core/search.h"
#include "textbuf/edit.h"
#include "textbuf/text.h"
#include "toolkit/text_field.h"

namespace oxel_core::widget {

// What the bar did in one frame.
struct SearchOutcome {
  // (caret, anchor) to select in the text.
  std::optional<std::pair<std::size_t, std::size_t>> selection;
  // One caret per match, in order: the first becomes the caret, the others extra carets.
  std::vector<std::size_t> carets;
  // The bar modified the text.
  bool changed = false;
};

// The live match count as of one text version and search text, so that an open bar does not
// search the whole text every frame.
struct MatchCount {
  std::uint64_t version = 0;
  std::size_t bytes = 0;
  std::string find;
  std::size_t count = 0;
};

struct Search {
  std::string find;
  std::string replacement;
  // What match jumps look for: `find` as of the last command or edit of the search field.
  std::optional<std::string> last_search;
  bool open = false;
  bool replace_mode = false;
  // Give the search field keyboard focus, with its text selected, the next time the bar is
  // drawn.
  bool focus_request = false;
  // Kept by `draw` and `follow`; not part of what the bar shows.
  std::optional<MatchCount> counted;

  // `find` prepared for searching, kept by `pattern`.
  std::optional<std::pair<std::string, search::Pattern>> prepared;
  // `text` prepared for searching, once per distinct text.
  const search::Pattern& pattern(const std::string& text);
  // Keeps the match count in step with `edit`, which turned `before`, the text of version
  // `from`, into `after`, of version `to`. Only matches that start within a pattern's length
  // before the edit or inside it are counted again, so typing with the bar open does not search
  // the whole text.
  void follow(const textbuf::Text& before, const textbuf::Text& after, const textbuf::Extent& edit,
              std::uint64_t from, std::uint64_t to);
  // Carries out edits of the text, in bytes of the text before them, sorted and not overlapping:
  // the editor applies them to the text and follows them.
  using Apply = std::function<void(std::span<const textbuf::ByteEdit>)>;
  // One frame of the bar: when `open`, takes its keys, draws the "Find" window in front of the
  // window it is called from and carries out this frame's commands on `text` through `apply`;
  // when closed, does nothing and returns an empty outcome.
  // - `glyphs` draw the search and replacement fields, as they draw the editor's text.
  // - `caret` and `anchor` are the editor's selection as the frame began.
  // - `id` is the editor's identifier: views with different ids have different windows.
  // - `version` must differ whenever `text` differs from the text an earlier frame passed with
  //   the same version; the match count is recounted only then or when `find` changes.
  // - The keys (Esc, Shift+Tab, Tab, Enter, Ctrl+Enter) are taken from the frame input whoever
  //   holds the keyboard focus: the editor takes the ones it uses first while it is focused.
  SearchOutcome draw(toolkit::text_field::Glyphs& glyphs, const textbuf::Text& text,
                     std::size_t caret, std::size_t anchor, std::uint64_t id, std::uint64_t version,
                     const Apply& apply);
  // The next (or previous) match of `last_search`, wrapping around, as (caret, anchor) with the
  // caret at the start of the match, so that the next forward jump moves past it.
  // - Forward: the first match starting after `caret`.
  // - Backward: the last match starting before min(caret, anchor).
  // - Nothing without a last search or a match.
  std::optional<std::pair<std::size_t, std::size_t>> jump_to_match(const textbuf::Text& text,
                                                                   std::size_t caret,
                                                                   std::size_t anchor,
                                                                   bool forward);
};

// One of the bar's small buttons; true when clicked this frame.
bool action(const char* label);

// The ImGui name of the bar's window of the editor `id`: titled "Find", with an identifier of
// its own per editor.
std::string search_window_name(std::uint64_t id);

}  // namespace oxel_core::widget
