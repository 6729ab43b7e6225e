// The editor's two persistent options, tab width and line wrapping, kept in options.conf in the
// user's configuration directory and read afresh by every reader.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace oxel_core::options {

// The process environment the options file's location depends on.
struct Env {
  std::optional<std::string> xdg_config_home;  // $XDG_CONFIG_HOME
  std::optional<std::string> home;             // $HOME

  static Env from_process();
};

struct Options {
  unsigned tab_width = 4;  // always 1 to 16
  bool wrap = true;

  // - $XDG_CONFIG_HOME/oxel/options.conf when that variable holds an absolute path, else
  //   $HOME/.config/oxel/options.conf ($HOME used unchanged, even when empty).
  // - Absent without $HOME (and without an absolute $XDG_CONFIG_HOME).
  static std::optional<std::filesystem::path> path(const Env& env);

  // The options in the file, applied line by line over the defaults. Never fails: no location,
  // a missing or unreadable file or one that is not valid UTF-8 give the defaults.
  static Options load(const Env& env);

  // The options a file's content sets over the defaults; the defaults for invalid UTF-8.
  // - Lines end at a line feed (a carriage return before it is dropped) and split at runs of
  //   white space into key and value; further fields are ignored, shorter lines skipped.
  // - "tab-width" takes an unsigned decimal with an optional "+", clamped to 1..16; anything else
  //   keeps the width. "wrap" is on for "true" and off for any other value.
  // - Unknown keys are skipped; for a repeated key the last valid line wins.
  static Options parse(std::string_view content);

  // The whole file as written: "wrap true|false\n" then "tab-width N\n".
  std::string serialise() const;

  // Replaces the file with `serialise()`, creating its directory with missing parents first.
  // Returns "no config directory" without a location, else the system's error text.
  std::optional<std::string> save(const Env& env) const;

  bool operator==(const Options&) const = default;
};

}  // namespace oxel_core::options
