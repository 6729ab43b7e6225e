// Syntax definitions: parsing a definition file's content, and cutting a text into
// the classified byte ranges the editor colours. Reading the files is syntax_loader.h.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

namespace oxel_core::syntax {

// The widget maps each class to a colour by this order.
enum class Class { Comment, String, Keyword, Type, Number };

struct Block {
  std::string open;
  std::string close;
  bool nested = false;
};

// A classified byte range [start, end) of a text.
struct Span {
  std::size_t start;
  std::size_t end;
  Class cls;

  friend bool operator==(const Span&, const Span&) = default;
};

// Why a definition file was not loaded: the reader's error text, or the name of
// the key whose value is unusable. Never shown to the user.
struct LoadError {
  std::string what;
};

// Hashes std::string and std::string_view alike, so word lookups do not allocate.
struct WordHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view word) const noexcept {
    return std::hash<std::string_view>{}(word);
  }
};
using WordSet = std::unordered_set<std::string, WordHash, std::equal_to<>>;

struct Syntax {
  std::vector<std::string> extensions;  // without the dot, in file order
  std::optional<char32_t> quote;
  std::optional<char32_t> escape;  // only meaningful with a quote
  std::optional<Block> block_comment;
  WordSet keywords;
  WordSet types;
  std::optional<std::string> line_comment;  // never empty

  // A definition from the content of a definition file:
  // - "block_comment" needs two words, "strings" one, else that key is the error;
  // - a "line_comment" that is empty after trimming means no line comment.
  static std::variant<Syntax, LoadError> parse(std::string_view content);

  // The classified byte ranges of `text`, ascending and not overlapping, each on
  // character boundaries. Linear in the text apart from marker comparisons.
  // - An empty line comment or block marker set by hand is ignored.
  std::vector<Span> spans(std::string_view text) const;
};

// The text after the last dot of the file name; nothing without a dot, with
// nothing after it, or when that text is not valid UTF-8.
std::optional<std::string> extension(const std::filesystem::path& file);

}  // namespace oxel_core::syntax
