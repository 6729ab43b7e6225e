// Case-insensitive search for a plain text, and the replacements built on it, for the find bar
// and Repeat last search.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

 private:
  std::shared_ptr<const CompiledPattern> compiled_;
};
// find_matches and find_matches_in with a prepared pattern.
std::vector<std::size_t> find_matches(std::string_view text, const Pattern& pattern);
bool find_matches_in(std::string_view text, std::size_t start, const Pattern& pattern);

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

}  // namespace oxel_core::search
