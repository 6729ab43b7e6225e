// The file format of the editor: a whole file as UTF-8 text, with the caret range of the edit that
// produced it, and the difference between two texts that the undo history keeps.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/utf8.h"
#include "fileward/history.h"
#include "textbuf/edit.h"
#include "textbuf/text.h"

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
// - `start` is where they begin to differ; `older` and `newer` are the differing bytes of each,
//   as slices sharing the blocks of the texts they came from, so that a change of the whole text
//   copies none of it.
// - The selections are those of the two whole values, so stepping restores them exactly.
struct TextChange {
  std::size_t start = 0;
  textbuf::Text older;
  textbuf::Text newer;
  std::optional<Selection> older_selection;
  std::optional<Selection> newer_selection;
};

struct PlainText {
  using ParseError = Utf8Error;
  using Change = TextChange;
  // How a text was changed, as its editor knows it: `removed` bytes at `byte` of the older text
  // became the `inserted` bytes at `byte` of the newer one; everything else is the same.
  using Edit = textbuf::Extent;

  PlainText() = default;
  PlainText(std::optional<Selection> caret_range, textbuf::Text bytes)
      : selection(caret_range), text(std::move(bytes)) {}
  // A small text from its bytes, as tests and defaults write one.
  PlainText(std::optional<Selection> caret_range, std::string_view bytes)
      : PlainText(caret_range, textbuf::Text(bytes)) {}

  // The caret range just before the edit that produced this text; absent for text read from disk,
  // adopted, reloaded or merged. It never reaches the disk.
  std::optional<Selection> selection;
  textbuf::Text text;

  // Exactly the bytes that are valid UTF-8: no byte-order-mark handling, no newline conversion.
  static std::variant<PlainText, Utf8Error> parse(std::string_view bytes);
  // The same as `parse` for a text as `textbuf::Text::load` read it, which checked its UTF-8:
  // the text is kept as it is, sharing its blocks, with no second pass over it.
  static std::variant<PlainText, Utf8Error> take(textbuf::Text text);
  // The error of bytes that `textbuf::Text::load` found not to be UTF-8.
  static Utf8Error not_utf8(textbuf::InvalidUtf8 failure) { return Utf8Error{failure.valid_up_to}; }
  std::string serialise() const { return text.to_string(); }
  // The serialised bytes without a copy.
  const textbuf::Text& bytes() const { return text; }
  // The line merge of the three texts, without selection; absent when it is refused. The path
  // plays no part for plain text.
  static std::optional<PlainText> merge(const textbuf::Text& base, const textbuf::Text& ours,
                                        const textbuf::Text& theirs,
                                        const std::filesystem::path& path);

  // - Absent when both texts have the same bytes (a selection alone makes no difference).
  // - Otherwise the shortest range outside a common beginning and a common end; subtrees the
  //   two texts share are not compared.
  static std::optional<TextChange> diff(const PlainText& older, const PlainText& newer);
  // The same as `diff` for a `newer` that `edit` made from `older`, at the cost of the edit. The
  // edit must fit both.
  static std::optional<TextChange> diff_edit(const PlainText& older, const PlainText& newer,
                                             const textbuf::Extent& edit);
  // What the history keeps of the current step: since a copy of a text shares it whole, the
  // whole value, so that a commit compares the content with it directly.
  static PlainText shell(const PlainText& value) { return value; }
  static constexpr bool shell_keeps_bytes = true;
  // Turn the newer value of `change` into the older one and back, each one replacement in the
  // rope that shares the change's slices.
  static void step_back(PlainText& value, const TextChange& change);
  static void step_forward(PlainText& value, const TextChange& change);
  // The bytes `change` replaces going forward.
  static StepRange forward_range(const TextChange& change) {
    return StepRange{change.start, change.older.size(), change.newer.size()};
  }
  // Step `to` made from `value`, step `from`, where `changes[i]` is the change between steps i
  // and i + 1: a copy of `value` (which shares it whole) with the changes between replayed on it.
  static PlainText replayed(const PlainText& value, const std::deque<TextChange>& changes,
                            std::size_t from, std::size_t to);
  // diff(replayed(value, changes, from, to), newer).
  static std::optional<TextChange> diff_replayed(const PlainText& value,
                                                 const std::deque<TextChange>& changes,
                                                 std::size_t from, std::size_t to,
                                                 const PlainText& newer);

  bool operator==(const PlainText&) const = default;
};

}  // namespace fileward
