/*
 * Checks how the XDG base directories are derived from a variable and the home directory. Most
 * cases pass the values in as arguments, so they do not depend on the environment of the test run.
 * Only the last test changes the process environment, and it puts the old value back.
 */
#include "base/xdg.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Path = std::optional<std::string>;

// Comparing optional strings keeps "no directory" apart from an empty path, a difference the
// tables rely on.
Path text(const std::optional<std::filesystem::path>& path) {
  return path ? Path(path->string()) : std::nullopt;
}

TEST(Xdg, BaseDirectoriesFollowTheEnvironment) {
  struct Case {
    const char* what;
    Path home;
    Path variable;
    Path config;  // with relative values ignored
    Path config_kept;
    Path state;
    Path cache;
  };
  // With `Relative::Kept` a set variable is used even when relative or empty; otherwise such
  // values fall back to the home directory. An empty home still gives relative config and state
  // paths, but no cache path.
  const Case cases[] = {
      {"absolute variable", "/home/u", "/x", "/x", "/x", "/x", "/x"},
      {"unset variable", "/home/u", std::nullopt, "/home/u/.config", "/home/u/.config",
       "/home/u/.local/state", "/home/u/.cache"},
      {"relative variable", "/home/u", "rel", "/home/u/.config", "rel", "/home/u/.local/state",
       "/home/u/.cache"},
      {"empty variable", "/home/u", "", "/home/u/.config", "", "/home/u/.local/state",
       "/home/u/.cache"},
      {"no home", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt},
      {"no home, absolute variable", std::nullopt, "/x", "/x", "/x", "/x", "/x"},
      {"no home, relative variable", std::nullopt, "rel", std::nullopt, "rel", std::nullopt,
       std::nullopt},
      {"empty home", "", std::nullopt, ".config", ".config", ".local/state", std::nullopt},
  };
  for (const Case& c : cases) {
    using base::xdg::Relative;
    EXPECT_EQ(text(base::xdg::config_home(c.variable, c.home)), c.config) << c.what;
    EXPECT_EQ(text(base::xdg::config_home(c.variable, c.home, Relative::Kept)), c.config_kept)
        << c.what;
    EXPECT_EQ(text(base::xdg::state_home(c.variable, c.home)), c.state) << c.what;
    EXPECT_EQ(text(base::xdg::cache_home(c.variable, c.home)), c.cache) << c.what;
  }
}

TEST(Xdg, TheRuntimeDirectoryCountsWheneverItIsSet) {
  const Path cases[] = {"/run/user/1000", "relative", "", std::nullopt};
  for (const Path& dir : cases) {
    EXPECT_EQ(text(base::xdg::runtime_dir(dir)), dir) << dir.value_or("(unset)");
  }
}

TEST(Xdg, VariablesAreReadAsSet) {
  const Path saved = base::xdg::variable("XDG_STATE_HOME");
  ::setenv("XDG_STATE_HOME", "/state/test", 1);
  const Path set = base::xdg::variable("XDG_STATE_HOME");
  ::setenv("XDG_STATE_HOME", "", 1);
  const Path empty = base::xdg::variable("XDG_STATE_HOME");
  ::unsetenv("XDG_STATE_HOME");
  const Path unset = base::xdg::variable("XDG_STATE_HOME");
  // Restoring comes before the checks, so a failing one cannot leave the test value behind. If the
  // variable was unset at first, the `unsetenv` above has already restored that state.
  if (saved) {
    ::setenv("XDG_STATE_HOME", saved->c_str(), 1);
  }
  EXPECT_EQ(set, "/state/test");
  EXPECT_EQ(empty, "");
  EXPECT_EQ(unset, std::nullopt);
}

}  // namespace
