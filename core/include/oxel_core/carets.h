// Several carets: finds the edit the text field made at the primary caret, repeats it at
// every extra caret, and adds extra carets on the lines below and above.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "oxel_core/edits.h"
#include "textbuf/edit.h"

namespace oxel_core::carets {

// The single replacement that turns `before` into `after`; nothing when they are equal.
// - Where the change is ambiguous the replacement furthest towards the end is found.
std::optional<textbuf::CharEdit> taken(std::string_view before, std::string_view after);

// Repeats `edit` at every extra caret; returns the corrected primary caret.
// - `text` is the text after the field's edit; `old_caret` and `caret` are the primary caret
//   before and after it. `carets` are moved across the field's edit, then edited in turn.
// - The removal keeps its sides: as many characters go before each extra caret as went
//   before `old_caret`.
// - An extra caret past the end is edited at the end. Carets already edited that a later
//   caret's removal reaches back over move with it. The list stays sorted; duplicates stay.
// - `removed`, the text the field's edit removed, when known: the removal is then counted in
//   steps, a carriage return with the line feed after it being one step, so a Backspace that
//   took a whole line break at the primary caret takes a whole one (of either kind) at each
//   extra caret, and never half of one.
std::size_t spread(std::string& text, const textbuf::CharEdit& edit, std::size_t old_caret,
                   std::size_t caret, std::vector<std::size_t>& carets,
                   std::optional<std::string_view> removed = std::nullopt);

// spread over a rope: the repeats as edits, in bytes of `text` (the text after the field's
// edit), one per group of carets whose repeats may touch, with the primary caret after them;
// `carets` become the edited carets as in the string form. Only the characters around the
// carets are read.
edits::EditList spread(const textbuf::Text& text, const textbuf::CharEdit& edit,
                       std::size_t old_caret, std::size_t caret, std::vector<std::size_t>& carets,
                       std::optional<std::string_view> removed = std::nullopt);

// Adds a caret on the line below the lowest caret, at the same column or the end of that
// line. Returns whether one was added (not when the lowest caret is on the last line).
bool add_below(std::string_view text, std::size_t primary, std::vector<std::size_t>& carets);

// Adds a caret on the line above the topmost caret, at the same column or the end of that
// line. Returns whether one was added (not when the topmost caret is on the first line).
bool add_above(std::string_view text, std::size_t primary, std::vector<std::size_t>& carets);

// add_below and add_above over a rope: only the two lines involved are read.
bool add_below(const textbuf::Text& text, std::size_t primary, std::vector<std::size_t>& carets);
bool add_above(const textbuf::Text& text, std::size_t primary, std::vector<std::size_t>& carets);
// Adds `position` to the extra carets; the list is sorted and duplicates removed after.
void add_caret(std::vector<std::size_t>& carets, std::size_t position);

}  // namespace oxel_core::carets
