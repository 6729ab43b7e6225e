// The file format of the editor: a whole file as UTF-8 text, with the caret range of the edit that
// produced it, and the difference between two texts that the undo history keeps.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "fileward/utf8.h"

namespace fileward {

// Bytes that are not UTF-8. `valid_up_to` is the length of their longest valid beginning.
struct Utf8Error {
  std::size_t valid_up_to = 0;
  bool operator==(const Utf8Error&) const = default;
};

// A caret range in character indices.
struct Selection {
  std::size_t caret = 0;
  std::size_t anchor = 0;
  bool operator==(const Selection&) const = default;
};

// Two neighbouring texts told apart by the one byte range where they differ.
// - `start` is where they begin to differ; `older` and `newer` are the differing bytes of each.
// - The selections are those of the two whole values, so stepping restores them exactly.
struct TextChange {
  std::size_t start = 0;
  std::string older;
  std::string newer;
  std::optional<Selection> older_selection;
  std::optional<Selection> newer_selection;
};

struct PlainText {
  using ParseError = Utf8Error;
  using Change = TextChange;

  // The caret range just before the edit that produced this text; absent for text read from disk,
  // adopted, reloaded or merged. It never reaches the disk.
  std::optional<Selection> selection;
  std::string text;

  // Exactly the bytes that are valid UTF-8: no byte-order-mark handling, no newline conversion.
  static std::variant<PlainText, Utf8Error> parse(std::string_view bytes);
  std::string serialise() const { return text; }
  // The line merge of the three texts, without selection; absent when it is refused. The path
  // plays no part for plain text.
  static std::optional<PlainText> merge(std::string_view base, std::string_view ours,
                                        std::string_view theirs, const std::filesystem::path& path);

  // - Absent when both texts have the same bytes (a selection alone makes no difference).
  // - Otherwise the shortest range outside a common beginning and a common end.
  static std::optional<TextChange> diff(const PlainText& older, const PlainText& newer);
  // Turn the newer value of `change` into the older one and back.
  static void step_back(PlainText& value, const TextChange& change);
  static void step_forward(PlainText& value, const TextChange& change);

  bool operator==(const PlainText&) const = default;
};

}  // namespace fileward
