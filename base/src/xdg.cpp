/*
 * Works out each base directory by a fallback: the XDG value if it counts, else a folder under the
 * home, else nothing; the runtime directory has no fallback. Only variable and
 * password_database_home ask the system; the others just build paths, without checking that the
 * directory exists.
 */
#include "base/xdg.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace base::xdg {

namespace {

// `variable` when it holds an absolute path (or any, when relative ones are kept), else
// `home` / `under_home` when there is a home.
std::optional<std::filesystem::path> base_directory(const std::optional<std::string>& variable,
                                                    const std::optional<std::string>& home,
                                                    const std::filesystem::path& under_home,
                                                    Relative relative = Relative::Ignored) {
  // An empty value is not absolute, so it normally falls through to the home; with Relative::Kept
  // it counts and gives an empty path.
  if (variable && (relative == Relative::Kept || std::filesystem::path(*variable).is_absolute())) {
    return std::filesystem::path(*variable);
  }
  if (home) {
    return std::filesystem::path(*home) / under_home;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) {
    return std::nullopt;
  }
  // Copied, because a later change to the environment may overwrite or free what getenv points to.
  return std::string(value);
}

std::optional<std::string> password_database_home() {
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit, hence the fixed size instead.
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is no error: the call returns 0 and leaves `found` null, so both are
  // tested. pw_dir points into `buffer`, so it is copied out before returning.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

std::optional<std::filesystem::path> config_home(const std::optional<std::string>& xdg_config_home,
                                                 const std::optional<std::string>& home,
                                                 Relative relative) {
  return base_directory(xdg_config_home, home, ".config", relative);
}

std::optional<std::filesystem::path> state_home(const std::optional<std::string>& xdg_state_home,
                                                const std::optional<std::string>& home) {
  return base_directory(xdg_state_home, home, std::filesystem::path(".local") / "state");
}

std::optional<std::filesystem::path> cache_home(const std::optional<std::string>& xdg_cache_home,
                                                const std::optional<std::string>& home) {
  // An empty home is passed on as none, since joining it would give the relative path ".cache".
  const bool has_home = home && !home->empty();
  return base_directory(xdg_cache_home, has_home ? home : std::nullopt, ".cache");
}

std::optional<std::filesystem::path> runtime_dir(
    const std::optional<std::string>& xdg_runtime_dir) {
  if (xdg_runtime_dir) {
    return std::filesystem::path(*xdg_runtime_dir);
  }
  return std::nullopt;
}

}  // namespace base::xdg
