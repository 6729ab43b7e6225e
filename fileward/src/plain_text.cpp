#include "fileward/plain_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "fileward/merge.h"

namespace fileward {
namespace {

// The length of the UTF-8 sequence at the start of `s` and whether it is valid. An invalid one
// spans its longest valid beginning, at least one byte.
std::pair<std::size_t, bool> next_sequence(std::string_view s) {
  const auto lead = static_cast<unsigned char>(s[0]);
  if (lead < 0x80) {
    return {1, true};
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : low;    // overlong forms
    high = lead == 0xED ? 0x9F : high;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : low;    // overlong forms
    high = lead == 0xF4 ? 0x8F : high;  // beyond U+10FFFF
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
    if (byte < low || byte > high) {
      return {i, false};
    }
    low = 0x80;
    high = 0xBF;
  }
  return {length, true};
}

// Files are mostly ASCII: skipping eight bytes at a time keeps opening a large file cheap.
std::size_t ascii_prefix(std::string_view s) {
  std::size_t i = 0;
  for (std::uint64_t word = 0; i + 8 <= s.size(); i += 8) {
    std::memcpy(&word, s.data() + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) {
      break;
    }
  }
  while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) {
    ++i;
  }
  return i;
}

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

std::size_t valid_utf8_prefix(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    i += ascii_prefix(bytes.substr(i));
    if (i == bytes.size()) {
      break;
    }
    const auto [length, valid] = next_sequence(bytes.substr(i));
    if (!valid) {
      break;
    }
    i += length;
  }
  return i;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t valid = valid_utf8_prefix(bytes);
    text.append(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (!bytes.empty()) {
      text.append("\xEF\xBF\xBD");
      bytes.remove_prefix(next_sequence(bytes).first);
    }
  }
  return text;
}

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
  if (!merged || valid_utf8_prefix(*merged) != merged->size()) {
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
