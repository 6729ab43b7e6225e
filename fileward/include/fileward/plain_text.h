// The file format of the editor: a whole file as UTF-8 text, with the caret range of the edit that
// produced it, and the difference between two texts that the undo history keeps.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/utf8.h"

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

// How a text was changed, as its editor knows it: the bytes `removed` at `byte` of the older text
// became the `inserted` bytes found at `byte` of the newer one. Everything else is the same.
struct TextEdit {
  std::size_t byte = 0;
  std::string removed;
  std::size_t inserted = 0;
};

struct PlainText {
  using ParseError = Utf8Error;
  using Change = TextChange;
  using Edit = TextEdit;

  // The caret range just before the edit that produced this text; absent for text read from disk,
  // adopted, reloaded or merged. It never reaches the disk.
  std::optional<Selection> selection;
  std::string text;

  // Exactly the bytes that are valid UTF-8: no byte-order-mark handling, no newline conversion.
  static std::variant<PlainText, Utf8Error> parse(std::string_view bytes);
  // The same as `parse` for bytes the caller gives up: valid bytes become the text without a copy.
  static std::variant<PlainText, Utf8Error> take(std::string bytes);
  std::string serialise() const { return text; }
  // The serialised bytes without a copy.
  std::string_view bytes() const { return text; }
  // The line merge of the three texts, without selection; absent when it is refused. The path
  // plays no part for plain text.
  static std::optional<PlainText> merge(std::string_view base, std::string_view ours,
                                        std::string_view theirs, const std::filesystem::path& path);

  // - Absent when both texts have the same bytes (a selection alone makes no difference).
  // - Otherwise the shortest range outside a common beginning and a common end.
  static std::optional<TextChange> diff(const PlainText& older, const PlainText& newer);
  // The same as `diff` for a `newer` that `edit` made from a text whose selection `older` holds
  // (its text plays no part), at the cost of the edit. The edit must fit `newer`.
  static std::optional<TextChange> diff_edit(const PlainText& older, const PlainText& newer,
                                             const TextEdit& edit);
  // What a step keeps besides the text: the value with an empty text.
  static PlainText shell(const PlainText& value) { return PlainText{value.selection, {}}; }
  // Turn the newer value of `change` into the older one and back.
  static void step_back(PlainText& value, const TextChange& change);
  static void step_forward(PlainText& value, const TextChange& change);
  // Step `to` made from `value`, step `from`, where `changes[i]` is the change between steps i
  // and i + 1: one pass over the text whatever the number of changes between them.
  static PlainText replayed(const PlainText& value, const std::deque<TextChange>& changes,
                            std::size_t from, std::size_t to);
  // diff(replayed(value, changes, from, to), newer) without making the older value whole.
  static std::optional<TextChange> diff_replayed(const PlainText& value,
                                                 const std::deque<TextChange>& changes,
                                                 std::size_t from, std::size_t to,
                                                 const PlainText& newer);

  bool operator==(const PlainText&) const = default;
};

}  // namespace fileward
