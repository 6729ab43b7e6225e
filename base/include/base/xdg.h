// Where the user's configuration, state, cache and runtime files go: the XDG base directories,
// worked out from environment values passed in (absent when not set), so that tests can set them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace base::xdg {

// The value of an environment variable, absent when it is not set.
std::optional<std::string> variable(const char* name);

// The home directory the password database gives the real user; absent when it gives none or
// an empty one.
std::optional<std::string> password_database_home();

// Whether a relative value of an XDG variable counts (taken as it is) or is passed over.
enum class Relative { Ignored, Kept };

// $XDG_CONFIG_HOME when it is an absolute path (any path, with Relative::Kept), else
// $HOME/.config; absent without $HOME.
std::optional<std::filesystem::path> config_home(const std::optional<std::string>& xdg_config_home,
                                                 const std::optional<std::string>& home,
                                                 Relative relative = Relative::Ignored);

// $XDG_STATE_HOME when it is an absolute path, else $HOME/.local/state; absent without $HOME.
std::optional<std::filesystem::path> state_home(const std::optional<std::string>& xdg_state_home,
                                                const std::optional<std::string>& home);

// $XDG_CACHE_HOME when it is an absolute path, else $HOME/.cache; absent without a non-empty
// $HOME.
std::optional<std::filesystem::path> cache_home(const std::optional<std::string>& xdg_cache_home,
                                                const std::optional<std::string>& home);

// $XDG_RUNTIME_DIR as it is set, an empty value too; absent when it is not set.
std::optional<std::filesystem::path> runtime_dir(const std::optional<std::string>& xdg_runtime_dir);

}  // namespace base::xdg
