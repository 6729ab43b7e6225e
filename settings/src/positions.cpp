#include "oxel_core/positions.h"

#include <system_error>
#include <vector>

#include "fileward/plain_text.h"
#include "oxel_core/settings_file.h"
#include "oxel_core/unicode.h"

namespace oxel_core::positions {

namespace {

// `text` without its trailing white space (Unicode White_Space); `text` must be valid UTF-8.
std::string_view trim_end(std::string_view text) {
  std::size_t keep = 0;
  std::size_t byte = 0;
  while (byte < text.size()) {
    if (!unicode::is_white_space(unicode::decode(text, byte))) {
      keep = byte;
    }
  }
  return text.substr(0, keep);
}

// `path` with symbolic links resolved and made absolute, or `path` itself when that fails.
std::filesystem::path canonical_or_same(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  return ec ? path : canonical;
}

std::vector<std::string> components(const std::filesystem::path& p) {
  std::vector<std::string> parts;
  for (const auto& part : p) {
    const std::string& name = part.native();
    const bool later_dot = name == "." && !parts.empty();
    if (!name.empty() && !later_dot) {
      parts.push_back(name);
    }
  }
  return parts;
}

}  // namespace

Env Env::from_process() {
  return Env{settings_file::environment("XDG_STATE_HOME"), settings_file::environment("HOME")};
}

std::optional<std::filesystem::path> file(const Env& env) {
  std::filesystem::path dir;
  if (env.xdg_state_home && std::filesystem::path(*env.xdg_state_home).is_absolute()) {
    dir = *env.xdg_state_home;
  } else if (env.home) {
    dir = std::filesystem::path(*env.home) / ".local" / "state";
  } else {
    return std::nullopt;
  }
  return dir / "oxel" / "position";
}

std::string format(const std::filesystem::path& path, std::size_t line, std::size_t column) {
  return std::to_string(line) + " " + std::to_string(column) + " " +
         fileward::lossy_utf8(path.native()) + "\n";
}

std::optional<Entry> entry(std::string_view text) {
  if (!unicode::is_valid_utf8(text)) {
    return std::nullopt;
  }
  text = trim_end(text);
  const std::size_t first = text.find(' ');
  if (first == std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t second = text.find(' ', first + 1);
  if (second == std::string_view::npos) {
    return std::nullopt;
  }
  const auto line = settings_file::parse_unsigned(text.substr(0, first));
  const auto column = settings_file::parse_unsigned(text.substr(first + 1, second - first - 1));
  const std::string_view rest = text.substr(second + 1);
  if (!line || !column || rest.empty()) {
    return std::nullopt;
  }
  return Entry{std::string(rest), *line, *column};
}

std::optional<std::string> remember(const Env& env, const std::filesystem::path& path,
                                    std::size_t line, std::size_t column) {
  const auto location = file(env);
  if (!location) {
    return "no state directory";
  }
  if (const auto error =
          settings_file::replace(*location, format(canonical_or_same(path), line, column))) {
    return fileward::to_text(*error);
  }
  return std::nullopt;
}

std::optional<LineColumn> recall(const Env& env, const std::filesystem::path& path) {
  const auto location = file(env);
  if (!location) {
    return std::nullopt;
  }
  const auto stored = entry(settings_file::read(*location).value_or(""));
  if (!stored || !same_components(stored->path, canonical_or_same(path))) {
    return std::nullopt;
  }
  return LineColumn{stored->line, stored->column};
}

bool same_components(const std::filesystem::path& a, const std::filesystem::path& b) {
  return components(a) == components(b);
}

}  // namespace oxel_core::positions
