// The key/value file reader: one "key value" setting per line, as used by
// syntax definition files.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace pairfile {

enum class ReadError { Open, Read, Utf8, DuplicateKey };

// The fixed short text of each kind of error.
std::string_view message(ReadError kind);

struct Error {
  ReadError kind;
  std::string key;  // the repeated key for DuplicateKey, else empty
};

// Key to value; the comparator allows lookups by std::string_view.
using Pairs = std::map<std::string, std::string, std::less<>>;

// The settings of `content`:
// - lines end at "\n"; one "\r" directly before it is dropped;
// - a line that is empty, all white space, or without any white space is skipped;
// - the key runs up to the first white space (empty when the line starts with it),
//   the value is the rest with white space trimmed at both ends;
// - any line that is not valid UTF-8, or any repeated key, rejects the whole content.
std::variant<Pairs, Error> parse(std::string_view content);

// `parse` over the content of `file`; Open or Read when the file cannot be read.
std::variant<Pairs, Error> read(const std::filesystem::path& file);

}  // namespace pairfile
