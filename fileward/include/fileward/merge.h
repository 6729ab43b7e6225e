// Line-based three-way merge of a document's text with the text on disk, refused whole on any
// conflict so that no conflict marker ever reaches a document.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "textbuf/text.h"

namespace fileward {

// - `base` is the common ancestor of `ours` and `theirs`.
// - Absent when any of the three is not valid UTF-8, when the line merge reports a conflict
//   (the whole merge is refused, never partly applied) or when the merge cannot run.
// - Otherwise the merged bytes, which are then valid UTF-8 as well.
std::optional<std::string> merge_text(std::string_view base, std::string_view ours,
                                      std::string_view theirs);

// The same merge of three texts, each valid UTF-8 as a `textbuf::Text` holds it. The lines
// common to all three at either end (subtrees they share are skipped unread) are set aside, only
// the lines between them go to the line merge, and its result is spliced into `ours` in their
// place, so that what did not change keeps sharing the blocks of `ours`.
// - A refusal of the middle is checked on the whole texts, so nothing the merge of the whole
//   bytes takes is refused; what it takes is taken alike.
std::optional<textbuf::Text> merge_text(const textbuf::Text& base, const textbuf::Text& ours,
                                        const textbuf::Text& theirs);

}  // namespace fileward
