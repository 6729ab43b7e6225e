// Case-insensitive search for a plain text, and the replacements built on it, for the find bar
// and Repeat last search.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textbuf/edit.h"
#include "textbuf/text.h"

namespace oxel_core::search {

// Start positions of every match of `pattern` in `text`, ascending.
//  - A text character matches a pattern character when the two are equal or their full
//    lowercase mappings are the same sequence; one text character per pattern character, so
//    «ß» never matches «ss».
//  - Overlapping matches are all listed: «aa» is at 0, 1 and 2 in «aaaa».
//  - An empty pattern matches nowhere.
std::vector<std::size_t> find_matches(std::string_view text, std::string_view pattern);

// Whether the characters of `text` from position `start` on match `pattern` one by one, as in
// find_matches. False for an empty pattern and when fewer characters remain than it has.
bool find_matches_in(std::string_view text, std::size_t start, std::string_view pattern);

// A pattern prepared once for searching many texts, such as the runs of one long text: preparing
// it (every case equivalent of every character) costs far more than scanning a short text.
struct CompiledPattern;
class Pattern {
 public:
  explicit Pattern(std::string_view pattern);
  const CompiledPattern& compiled() const { return *compiled_; }
  // The most bytes one match can span (0 for an empty pattern).
  std::size_t max_bytes() const;

 private:
  std::shared_ptr<const CompiledPattern> compiled_;
};
// find_matches and find_matches_in with a prepared pattern.
std::vector<std::size_t> find_matches(std::string_view text, const Pattern& pattern);
bool find_matches_in(std::string_view text, std::size_t start, const Pattern& pattern);

// ---- Over a rope, read run by run; positions in bytes unless named otherwise ----

// One match: bytes [byte, end) and the character index `position` of its start.
struct Match {
  std::size_t byte = 0;
  std::size_t end = 0;
  std::size_t position = 0;
  bool operator==(const Match&) const = default;
};

// find_matches over a rope: the same positions as over its bytes in one string.
std::vector<std::size_t> find_matches(const textbuf::Text& text, const Pattern& pattern);

// Calls `on_match` for every match that starts in bytes `starts`, ascending; a match may end
// past `starts.end`. Only the runs of `starts` and pattern bytes - 1 after it are read.
void for_each_match(const textbuf::Text& text, textbuf::Range starts, const Pattern& pattern,
                    const std::function<void(const Match&)>& on_match);

// The number of matches that start in bytes `starts`.
std::size_t count_matches(const textbuf::Text& text, textbuf::Range starts, const Pattern& pattern);

// The starts of the matches an edit can make or break: from pattern bytes - 1 before the edit
// to the end of its `changed` bytes (its removed bytes in the text before, its inserted bytes
// in the text after). Every match starting elsewhere survives the edit, only moved.
textbuf::Range affected_starts(const textbuf::Extent& edit, std::size_t changed,
                               const Pattern& pattern);

// The number of matches in `after`, the text `before` with `edit` made, from `count`, their
// number in `before`: only the edit's window is scanned in both.
std::size_t count_after_edit(std::size_t count, const textbuf::Text& before,
                             const textbuf::Text& after, const textbuf::Extent& edit,
                             const Pattern& pattern);

// The first match that starts at byte `byte` or after it, and the last that starts before it;
// found by scanning outward from `byte` in growing windows, so a near match costs a short scan.
// Nothing when there is none that way (the caller wraps around).
std::optional<Match> next_match(const textbuf::Text& text, std::size_t byte,
                                const Pattern& pattern);
std::optional<Match> previous_match(const textbuf::Text& text, std::size_t byte,
                                    const Pattern& pattern);

// The find bar's jump from a selection, in characters: forward, the first match that starts
// strictly after `caret`, else the first match (wrapping to the top); backward, the last that
// starts before min(caret, anchor), else the last match. Nothing without any match.
std::optional<Match> jump_to_match(const textbuf::Text& text, std::size_t caret, std::size_t anchor,
                                   bool forward, const Pattern& pattern);

// A text after replace_all, with the number of replacements made.
struct Replaced {
  std::string text;
  std::size_t count = 0;
};

// Replaces the matches of `pattern` from left to right by `replacement`, taken literally.
//  - A match overlapping the previous replacement is skipped: «aa» → «b» in «aaaa» gives «bb».
//  - Without any match the text comes back unchanged with a count of 0.
Replaced replace_all(std::string_view text, std::string_view pattern, std::string_view replacement);

// The text with the characters start .. start + length replaced by `replacement`; a range
// reaching past the end is cut at the end.
std::string replace_range(std::string_view text, std::size_t start, std::size_t length,
                          std::string_view replacement);

// replace_all and replace_range over a rope, as edits in bytes of the text before them: one per
// replaced match, ascending and not overlapping (textbuf::apply takes them as they are); their
// number is the count of replacements.
std::vector<textbuf::ByteEdit> replace_all(const textbuf::Text& text, const Pattern& pattern,
                                           std::string_view replacement);
textbuf::ByteEdit replace_range(const textbuf::Text& text, std::size_t start, std::size_t length,
                                std::string_view replacement);

}  // namespace oxel_core::search
