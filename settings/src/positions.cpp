/*
 * Stores one caret position with its file's path, and finds it again when the same file is asked
 * for. `remember` formats a line and replaces the position file, so the previous entry is lost;
 * `recall` reads the line back through `entry` and compares paths. Both resolve the path first, so
 * a file reached through a symbolic link matches its real location.
 */
#include "oxel_core/positions.h"

#include <system_error>
#include <vector>

#include "base/utf8.h"
#include "base/white_space.h"
#include "base/xdg.h"
#include "fileward/plain_text.h"
#include "oxel_core/settings_file.h"

namespace oxel_core::positions {

namespace {

// `path` with symbolic links resolved and made absolute, or `path` itself when that fails.
std::filesystem::path canonical_or_same(const std::filesystem::path& path) {
  // The error code overload reports failure without throwing. `canonical` needs the path to exist,
  // so a file that is gone falls back to the path as given.
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  return ec ? path : canonical;
}

std::vector<std::string> components(const std::filesystem::path& p) {
  std::vector<std::string> parts;
  for (const auto& part : p) {
    const std::string& name = part.native();
    // Only a "." after another component is dropped, so "a/./b" equals "a/b" but "./a" differs
    // from "a". The empty name that a trailing separator produces is dropped too. ".." is kept,
    // since removing it could change the meaning where links are involved.
    const bool later_dot = name == "." && !parts.empty();
    if (!name.empty() && !later_dot) {
      parts.push_back(name);
    }
  }
  return parts;
}

}  // namespace

Env Env::from_process() {
  return Env{base::xdg::variable("XDG_STATE_HOME"), base::xdg::variable("HOME")};
}

std::optional<std::filesystem::path> file(const Env& env) {
  const auto dir = base::xdg::state_home(env.xdg_state_home, env.home);
  if (!dir) {
    return std::nullopt;
  }
  return *dir / "oxel" / "position";
}

std::string format(const std::filesystem::path& path, std::size_t line, std::size_t column) {
  return std::to_string(line) + " " + std::to_string(column) + " " +
         base::utf8::lossy(path.native()) + "\n";
}

std::optional<Entry> entry(std::string_view text) {
  if (!base::utf8::is_valid(text)) {
    return std::nullopt;
  }
  // Removes the line feed that `format` adds, which would otherwise become part of the path.
  text = base::white_space::trim_end(text);
  const std::size_t first = text.find(' ');
  if (first == std::string_view::npos) {
    return std::nullopt;
  }
  // Each blank separates by itself, so two in a row after the line number give an empty column,
  // which is refused below.
  const std::size_t second = text.find(' ', first + 1);
  if (second == std::string_view::npos) {
    return std::nullopt;
  }
  const auto line = settings_file::parse_unsigned(text.substr(0, first));
  // In "12 5 /tmp/a b" the blanks are at 2 and 4, so the column is the one character at 3, and the
  // path keeps its own blank.
  const auto column = settings_file::parse_unsigned(text.substr(first + 1, second - first - 1));
  const std::string_view rest = text.substr(second + 1);
  if (!line || !column || rest.empty()) {
    return std::nullopt;
  }
  return Entry{std::string(rest), *line, *column};
}

std::optional<std::string> remember(const Env& env, const std::filesystem::path& path,
                                    std::size_t line, std::size_t column) {
  const auto location = file(env);
  if (!location) {
    return "no state directory";
  }
  if (const auto error =
          settings_file::replace(*location, format(canonical_or_same(path), line, column))) {
    return fileward::to_text(*error);
  }
  return std::nullopt;
}

std::optional<LineColumn> recall(const Env& env, const std::filesystem::path& path) {
  const auto location = file(env);
  if (!location) {
    return std::nullopt;
  }
  const auto stored = entry(settings_file::read(*location).value_or(""));
  // The stored path was resolved when written and this one is resolved now, so a link retargeted
  // in between leads to a different file and finds nothing.
  if (!stored || !same_components(stored->path, canonical_or_same(path))) {
    return std::nullopt;
  }
  return LineColumn{stored->line, stored->column};
}

bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a) == components(b);
}

}  // namespace oxel_core::positions
