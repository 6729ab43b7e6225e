// Syntax definitions on disk: reading one definition file, and finding the definition for a
// document in the user's definition directory.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "oxel_core/syntax.h"

namespace oxel_core::syntax {

// A definition is a few lines; a larger file in the directory is not one, and is not read.
inline constexpr std::size_t max_definition_size = 1 << 20;

// Reads a definition file; see `Syntax::parse`. Anything but a regular file of at most
// `max_definition_size` bytes is refused unread, and a FIFO does not block the caller.
std::variant<Syntax, LoadError> load(const std::filesystem::path& file);

// The process environment the definition directory depends on.
struct Env {
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> home;
};

// Reads XDG_CONFIG_HOME and HOME.
Env env_from_process();

// $XDG_CONFIG_HOME/oxel/syntax when that is set (used as it is), else
// $HOME/.config/oxel/syntax; nothing without either.
std::optional<std::filesystem::path> directory(const Env& env);

// The first definition in the directory listing (unsorted) that lists the
// extension of `file`. Definition files are the entries with extension "oxel";
// ones that fail to load are skipped, among them every entry that is not a regular
// file or is larger than `max_definition_size`. Nothing is cached.
std::optional<Syntax> for_path(const std::filesystem::path& file, const Env& env);

}  // namespace oxel_core::syntax
