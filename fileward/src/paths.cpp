/*
 * Finds the entry a path names from its text alone, without touching the file system, after
 * dropping trailing slashes and `/.` endings.
 */
#include "fileward/paths.h"

namespace fileward {

std::string without_trailing_dots(const std::filesystem::path& path) {
  std::string s = path.native();
  // Loops because one cut may expose another: `a/./` becomes `a/.`, then `a`.
  for (;;) {
    if (s.size() > 1 && s.back() == '/') {
      s.pop_back();
    } else if (s.size() > 2 && s.ends_with("/.")) {
      s.resize(s.size() - 2);
    } else {
      break;
    }
  }
  return s;
}

std::optional<std::string> final_component(const std::filesystem::path& path) {
  const std::string s = without_trailing_dots(path);
  const std::size_t slash = s.rfind('/');
  std::string name = slash == std::string::npos ? s : s.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    return std::nullopt;
  }
  return name;
}

}  // namespace fileward
