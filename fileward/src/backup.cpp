#include "fileward/backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "base/xdg.h"
#include "fileward/paths.h"

namespace fileward {

namespace {

bool is_root(std::string_view component) {
  return !component.empty() && component.find_first_not_of('/') == std::string_view::npos;
}

std::string fnv1a_hex(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3;
  }
  char text[17] = {};
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

// Copies `from` (content and permission bits) to `to`, which only this rotation uses, so that
// whatever an interrupted rotation left there is removed first. False, with nothing left at
// `to`, when the copy cannot be made whole.
bool copy_fresh(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  std::filesystem::remove(to, error);
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(to, ignored);
    return false;
  }
  return true;
}

}  // namespace

CacheEnv CacheEnv::from_process() {
  CacheEnv env;
  env.xdg_cache_home = base::xdg::variable("XDG_CACHE_HOME");
  env.home = base::xdg::variable("HOME");
  if (!env.home || env.home->empty()) {
    env.home = base::xdg::password_database_home();
  }
  env.tmpdir = base::xdg::variable("TMPDIR");
  return env;
}

std::filesystem::path cache_dir(const CacheEnv& env) {
  if (auto dir = base::xdg::cache_home(env.xdg_cache_home, env.home)) {
    return *std::move(dir);
  }
  if (env.tmpdir && !env.tmpdir->empty()) {
    return *env.tmpdir;
  }
  return "/tmp";
}

std::filesystem::path normalised_absolute(const std::filesystem::path& p) {
  std::filesystem::path absolute = p;
  if (!p.empty() && !p.is_absolute()) {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (!error) {
      absolute = current / p;
    }
  }
  std::filesystem::path built;
  for (const auto& part : absolute) {
    if (part.empty() || part == ".") {
      continue;
    }
    if (is_root(part.native())) {
      built = "/";
    } else if (part == "..") {
      const bool has_parent = !built.empty() && built != "/";
      built = has_parent ? built.parent_path() : built / "..";
    } else {
      built /= part;
    }
  }
  return built;
}

std::filesystem::path backup_path(const CacheEnv& env, const std::filesystem::path& p, unsigned n) {
  const auto name = final_component(p);
  const std::string number = std::to_string(n);
  const std::string file = name ? base::utf8::lossy(*name) + "." + number : number;
  return cache_dir(env) / "fileward" / fnv1a_hex(normalised_absolute(p).native()) / file;
}

void ensure_backup_dir(const CacheEnv& env, const std::filesystem::path& p) {
  std::error_code ignored;
  std::filesystem::create_directories(backup_path(env, p, 1).parent_path(), ignored);
}

// The new copy is made whole under a name of its own before any older copy moves, so that a
// copy that fails (a full disk, an unreadable file) costs no backup that already exists; the
// rename then replaces copy 1 in one step, even a read-only copy 1.
void rotate_backups(const CacheEnv& env, const std::filesystem::path& p, unsigned count) {
  struct stat info {};
  if (count == 0 || ::stat(p.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return;
  }
  ensure_backup_dir(env, p);
  const std::filesystem::path newest = backup_path(env, p, 1);
  const std::filesystem::path fresh = newest.native() + ".new";
  if (!copy_fresh(p, fresh)) {
    return;
  }
  for (unsigned i = count; i >= 2; --i) {
    std::error_code ignored;
    std::filesystem::rename(backup_path(env, p, i - 1), backup_path(env, p, i), ignored);
  }
  std::error_code error;
  std::filesystem::rename(fresh, newest, error);
  if (error) {
    std::filesystem::remove(fresh, error);
  }
}

}  // namespace fileward
