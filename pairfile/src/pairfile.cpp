#include "pairfile/pairfile.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

namespace pairfile {

namespace {

// Decodes the character at `byte` and advances past it; ill-formed UTF-8 gives a
// negative value (ICU rejects overlong forms, surrogates and values above U+10FFFF).
UChar32 next_char(std::string_view text, std::ptrdiff_t& byte) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::ptrdiff_t>(text.size());
  UChar32 c;
  U8_NEXT(bytes, byte, length, c);
  return c;
}

bool is_valid_utf8(std::string_view line) {
  for (std::ptrdiff_t byte = 0; byte < static_cast<std::ptrdiff_t>(line.size());) {
    if (next_char(line, byte) < 0) {
      return false;
    }
  }
  return true;
}

// `text` without the Unicode white space at both ends.
std::string_view trim(std::string_view text) {
  std::size_t first = text.size();
  std::size_t end = 0;
  for (std::ptrdiff_t byte = 0; byte < static_cast<std::ptrdiff_t>(text.size());) {
    const auto start = static_cast<std::size_t>(byte);
    if (!u_isUWhiteSpace(next_char(text, byte))) {
      first = std::min(first, start);
      end = static_cast<std::size_t>(byte);
    }
  }
  return first < end ? text.substr(first, end - first) : std::string_view{};
}

// The key and the trimmed value of a line, or nothing for a line that holds no setting.
std::optional<std::pair<std::string_view, std::string_view>> split_line(std::string_view line) {
  if (trim(line).empty()) {
    return std::nullopt;
  }
  for (std::ptrdiff_t byte = 0; byte < static_cast<std::ptrdiff_t>(line.size());) {
    const auto start = static_cast<std::size_t>(byte);
    if (u_isUWhiteSpace(next_char(line, byte))) {
      return std::pair{line.substr(0, start), trim(line.substr(static_cast<std::size_t>(byte)))};
    }
  }
  return std::nullopt;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string_view message(ReadError kind) {
  switch (kind) {
    case ReadError::Open:
      return "cannot open the file";
    case ReadError::Read:
      return "cannot read the file";
    case ReadError::Utf8:
      return "not valid UTF-8";
    case ReadError::DuplicateKey:
      return "duplicate key";
  }
  return "unknown error";
}

std::variant<Pairs, Error> parse(std::string_view content) {
  Pairs pairs;
  while (!content.empty()) {
    const std::size_t feed = content.find('\n');
    std::string_view line = content.substr(0, feed);
    content = feed == std::string_view::npos ? std::string_view{} : content.substr(feed + 1);
    if (feed != std::string_view::npos && line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (!is_valid_utf8(line)) {
      return Error{ReadError::Utf8, {}};
    }
    const auto setting = split_line(line);
    if (!setting) {
      continue;
    }
    const auto [key, value] = *setting;
    if (!pairs.emplace(std::string(key), std::string(value)).second) {
      return Error{ReadError::DuplicateKey, std::string(key)};
    }
  }
  return pairs;
}

std::variant<Pairs, Error> read(const std::filesystem::path& file) {
  const std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(file.c_str(), "rb"));
  if (!stream) {
    return Error{ReadError::Open, {}};
  }
  std::string content;
  char buffer[1 << 14];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stream.get())) > 0) {
    content.append(buffer, got);
  }
  if (std::ferror(stream.get())) {
    return Error{ReadError::Read, {}};
  }
  return parse(content);
}

}  // namespace pairfile
