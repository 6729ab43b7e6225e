// The remembered caret of the most recently closed file: one entry in a small state file, written
// when a view closes and looked up when a view of the same file opens.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace oxel_core::positions {

// The process environment the position file's location depends on.
struct Env {
  std::optional<std::string> xdg_state_home;  // $XDG_STATE_HOME
  std::optional<std::string> home;            // $HOME

  static Env from_process();
};

// A line and column counted from 0, the column in characters.
using LineColumn = std::pair<std::size_t, std::size_t>;

// What the position file holds.
struct Entry {
  std::string path;  // UTF-8 text
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const Entry&) const = default;
};

// - $XDG_STATE_HOME/oxel/position when that variable holds an absolute path, else
//   $HOME/.local/state/oxel/position ($HOME used unchanged, even when empty).
// - Absent without $HOME (and without an absolute $XDG_STATE_HOME).
std::optional<std::filesystem::path> file(const Env& env);

// The file's one line: "<line> <column> <path>\n", the path with U+FFFD for bytes that are not
// UTF-8.
std::string format(const std::filesystem::path& path, std::size_t line, std::size_t column);

// The entry in the file's text, or nothing.
// - Trailing white space is dropped, then the text splits at single blanks into line, column and
//   the rest, which is the path (blanks in it stay).
// - Line and column are unsigned decimals ("+" allowed, 64 bits); the path is not empty.
// - Invalid UTF-8 counts as an empty text.
std::optional<Entry> entry(std::string_view text);

// Replaces the position file with the one entry for `path` (canonicalised when that succeeds),
// creating its directory with missing parents first. Returns "no state directory" without a
// location, else the system's error text.
std::optional<std::string> remember(const Env& env, const std::filesystem::path& path,
                                    std::size_t line, std::size_t column);

// The stored line and column when the stored path and the canonical form of `path` (or `path`
// itself when it cannot be canonicalised) are the same component by component. Never fails:
// anything missing or malformed finds nothing.
std::optional<LineColumn> recall(const Env& env, const std::filesystem::path& path);

// Whether two paths name the same components: repeated separators, a trailing separator and "."
// components after the first make no difference.
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace oxel_core::positions
