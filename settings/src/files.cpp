#include "oxel_core/files.h"

#include <system_error>

#include "base/utf8.h"
#include "fileward/paths.h"

namespace oxel_core::files {

namespace {

// The directory part of `path` as a path's parent: trailing separators and a final "." do not
// count, and a path that is empty or only a root has none.
std::optional<std::filesystem::path> parent(const std::filesystem::path& path) {
  const std::string s = fileward::without_trailing_dots(path);
  if (s.empty() || s == "/") {
    return std::nullopt;
  }
  const std::size_t slash = s.rfind('/');
  if (slash == std::string::npos) {
    return std::filesystem::path();
  }
  std::size_t end = slash;
  while (end > 1 && s[end - 1] == '/') {
    --end;
  }
  return std::filesystem::path(s.substr(0, end == 0 ? 1 : end));
}

}  // namespace

std::filesystem::path start_dir(const std::optional<std::filesystem::path>& document_path) {
  if (document_path) {
    if (auto dir = parent(*document_path)) {
      return *dir;
    }
  }
  std::error_code ec;
  std::filesystem::path current = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path() : current;
}

std::string open_failure(const std::filesystem::path& path, std::string_view error_text) {
  std::string message = "failed to open ";
  message += base::utf8::lossy(path.native());
  message += ": ";
  message += error_text;
  return message;
}

std::string save_failure(std::string_view error_text) {
  return "failed to save: " + std::string(error_text);
}

}  // namespace oxel_core::files
