// Rotating backups of saved files: earlier versions of each file are kept under the user's
// cache directory, in a directory of their own named after the file's absolute path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace fileward {

// The environment that decides where backups go. Passed in so that tests can set it.
struct CacheEnv {
  std::optional<std::string> xdg_cache_home;  // $XDG_CACHE_HOME
  std::optional<std::string> home;            // $HOME, else the password database's home directory
  std::optional<std::string> tmpdir;          // $TMPDIR

  static CacheEnv from_process();
};

// The directory under which backups go: $XDG_CACHE_HOME when it is absolute, else the home
// directory's ".cache", else (no home directory at all) $TMPDIR or /tmp.
std::filesystem::path cache_dir(const CacheEnv& env);

// `p` made absolute against the current directory and normalised lexically, without touching the
// file system: "." is dropped, ".." removes the component before it (but "/.." stays).
std::filesystem::path normalised_absolute(const std::filesystem::path& p);

// Copy number `n` of the file at `p`:
// cache_dir / "fileward" / <FNV-1a of normalised_absolute(p), 16 hex digits> / "<name>.<n>",
// or "<n>" alone when `p` has no final component. Invalid UTF-8 in the name becomes U+FFFD.
std::filesystem::path backup_path(const CacheEnv& env, const std::filesystem::path& p, unsigned n);

// Creates the directory of backup_path(env, p, 1) with its missing parents; failures ignored.
void ensure_backup_dir(const CacheEnv& env, const std::filesystem::path& p);

// Before a save: copies 1 .. count-1 move up one number (the oldest is replaced) and the file's
// current content and permission bits become copy 1.
// - The new copy is made first, as "<name>.1.new" in the backup directory, and renamed to copy 1
//   after the older copies moved; when it cannot be made, no copy moves or goes.
// - Nothing happens for a count of 0 or a file that does not exist or is not a regular file;
//   every failure is ignored.
void rotate_backups(const CacheEnv& env, const std::filesystem::path& p, unsigned count);

}  // namespace fileward
