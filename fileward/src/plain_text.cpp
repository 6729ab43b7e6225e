#include "fileward/plain_text.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "fileward/merge.h"

namespace fileward {
namespace {

// Large blocks go through memcmp, which is much faster than a byte loop over a long text.
constexpr std::size_t kBlock = 4096;

std::size_t common_prefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i + kBlock <= n && std::memcmp(a.data() + i, b.data() + i, kBlock) == 0) {
    i += kBlock;
  }
  while (i < n && a[i] == b[i]) {
    ++i;
  }
  return i;
}

std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t most) {
  std::size_t i = 0;
  while (i + kBlock <= most && std::memcmp(a.data() + a.size() - i - kBlock,
                                           b.data() + b.size() - i - kBlock, kBlock) == 0) {
    i += kBlock;
  }
  while (i < most && a[a.size() - 1 - i] == b[b.size() - 1 - i]) {
    ++i;
  }
  return i;
}

}  // namespace

std::variant<PlainText, Utf8Error> PlainText::parse(std::string_view bytes) {
  const std::size_t valid = valid_utf8_prefix(bytes);
  if (valid != bytes.size()) {
    return Utf8Error{valid};
  }
  return PlainText{std::nullopt, std::string(bytes)};
}

std::optional<PlainText> PlainText::merge(std::string_view base, std::string_view ours,
                                          std::string_view theirs,
                                          const std::filesystem::path& /*path*/) {
  auto merged = merge_text(base, ours, theirs);
  if (!merged || !is_valid_utf8(*merged)) {
    return std::nullopt;
  }
  return PlainText{std::nullopt, std::move(*merged)};
}

std::optional<TextChange> PlainText::diff(const PlainText& older, const PlainText& newer) {
  const std::string_view a = older.text;
  const std::string_view b = newer.text;
  const std::size_t prefix = common_prefix(a, b);
  if (prefix == a.size() && prefix == b.size()) {
    return std::nullopt;
  }
  const std::size_t suffix = common_suffix(a, b, std::min(a.size(), b.size()) - prefix);
  return TextChange{prefix, std::string(a.substr(prefix, a.size() - prefix - suffix)),
                    std::string(b.substr(prefix, b.size() - prefix - suffix)), older.selection,
                    newer.selection};
}

void PlainText::step_back(PlainText& value, const TextChange& change) {
  value.text.replace(change.start, change.newer.size(), change.older);
  value.selection = change.older_selection;
}

void PlainText::step_forward(PlainText& value, const TextChange& change) {
  value.text.replace(change.start, change.older.size(), change.newer);
  value.selection = change.newer_selection;
}

}  // namespace fileward
