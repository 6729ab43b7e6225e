/*
 * Loads a file into memory and turns its lines into a sorted map of settings. `read` fetches the
 * bytes and passes them to `parse`, which cuts off one line at a time, checks its encoding and has
 * `split_line` separate key from value. The first error ends the work, and the pairs gathered so
 * far are discarded.
 */
#include "pairfile/pairfile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "base/utf8.h"
#include "base/white_space.h"

namespace pairfile {

namespace {

// The key and the trimmed value of a line, or nothing for a line that holds no setting.
std::optional<std::pair<std::string_view, std::string_view>> split_line(std::string_view line) {
  // Must come before the search: a blank line would otherwise match at its first character and
  // yield an empty key.
  if (base::white_space::trim(line).empty()) {
    return std::nullopt;
  }
  for (std::size_t byte = 0; byte < line.size();) {
    const std::size_t start = byte;
    // `decode` moves `byte` past the character, so `start` marks where the white space begins and
    // `byte` where the rest does. For "key  a b " the key is "key" and the value "a b".
    if (base::white_space::contains(base::utf8::decode(line, byte))) {
      return std::pair{line.substr(0, start), base::white_space::trim(line.substr(byte))};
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
    // A "\r" at the end of an unterminated last line is not part of a line ending, so it is left
    // in place here.
    if (feed != std::string_view::npos && line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (!base::utf8::is_valid(line)) {
      return Error{ReadError::Utf8, {}};
    }
    const auto setting = split_line(line);
    if (!setting) {
      continue;
    }
    const auto [key, value] = *setting;
    // `emplace` does not overwrite an existing key, and its false result is what reveals the
    // repeat.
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
  // `fread` returns 0 both at the end of the file and on an error, so this check keeps a partly
  // read file from being parsed as complete.
  if (std::ferror(stream.get())) {
    return Error{ReadError::Read, {}};
  }
  return parse(content);
}

}  // namespace pairfile
