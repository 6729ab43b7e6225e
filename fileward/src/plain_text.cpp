#include "fileward/plain_text.h"

#include <utility>

#include "base/utf8.h"
#include "fileward/merge.h"

namespace fileward {

std::variant<PlainText, Utf8Error> PlainText::parse(std::string_view bytes) {
  const std::size_t valid = base::utf8::valid_prefix(bytes);
  if (valid != bytes.size()) {
    return Utf8Error{valid};
  }
  return PlainText{std::nullopt, textbuf::Text(bytes)};
}

std::variant<PlainText, Utf8Error> PlainText::take(textbuf::Text text) {
  return PlainText{std::nullopt, std::move(text)};
}

std::optional<PlainText> PlainText::merge(const textbuf::Text& base, const textbuf::Text& ours,
                                          const textbuf::Text& theirs,
                                          const std::filesystem::path& /*path*/) {
  auto merged = merge_text(base, ours, theirs);
  if (!merged) {
    return std::nullopt;
  }
  return PlainText{std::nullopt, std::move(*merged)};
}

std::optional<TextChange> PlainText::diff(const PlainText& older, const PlainText& newer) {
  const auto differ = textbuf::diff(older.text, newer.text);
  if (!differ) {
    return std::nullopt;
  }
  return TextChange{differ->begin, older.text.substr({differ->begin, differ->old_end}),
                    newer.text.substr({differ->begin, differ->new_end}), older.selection,
                    newer.selection};
}

// The shell keeps the older text, and the two texts share every subtree the edit did not touch,
// which the rope's comparison skips: comparing them whole costs the edit and finds exactly the
// range the whole comparison finds, which may lie beside the edit (" b" typed after the "a" of
// "a b" is found as " b" added after "a b").
std::optional<TextChange> PlainText::diff_edit(const PlainText& older, const PlainText& newer,
                                               const textbuf::Extent& /*edit*/) {
  return diff(older, newer);
}

PlainText PlainText::replayed(const PlainText& value, const std::deque<TextChange>& changes,
                              std::size_t from, std::size_t to) {
  PlainText result = value;
  for (std::size_t k = from; k < to; ++k) {
    step_forward(result, changes[k]);
  }
  for (std::size_t k = from; k > to; --k) {
    step_back(result, changes[k - 1]);
  }
  return result;
}

std::optional<TextChange> PlainText::diff_replayed(const PlainText& value,
                                                   const std::deque<TextChange>& changes,
                                                   std::size_t from, std::size_t to,
                                                   const PlainText& newer) {
  return diff(replayed(value, changes, from, to), newer);
}

void PlainText::step_back(PlainText& value, const TextChange& change) {
  value.text.replace({change.start, change.start + change.newer.size()}, change.older);
  value.selection = change.older_selection;
}

void PlainText::step_forward(PlainText& value, const TextChange& change) {
  value.text.replace({change.start, change.start + change.older.size()}, change.newer);
  value.selection = change.newer_selection;
}

}  // namespace fileward
