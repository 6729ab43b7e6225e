/*
 * Finds the syntax definition for a file by its extension. The environment gives the configuration
 * directory, whose `.oxel` files are loaded one by one until a definition lists that extension.
 * `load` keeps the reason for a failure, but the search drops it and goes on with the next file.
 */
#include "oxel_core/syntax_loader.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "base/xdg.h"
#include "fileward/document.h"

namespace oxel_core::syntax {

std::variant<Syntax, LoadError> load(const std::filesystem::path& file) {
  auto read = fileward::read_file_bytes(file, max_definition_size);
  if (const auto* failure = std::get_if<fileward::IoError>(&read)) {
    return LoadError{fileward::to_text(*failure)};
  }
  if (std::holds_alternative<fileward::NotRegularFile>(read)) {
    return LoadError{std::string(fileward::NotRegularFile::text)};
  }
  return Syntax::parse(std::get<std::string>(read));
}

Env env_from_process() {
  return Env{base::xdg::variable("XDG_CONFIG_HOME"), base::xdg::variable("HOME")};
}

std::optional<std::filesystem::path> directory(const Env& env) {
  const auto dir = base::xdg::config_home(env.xdg_config_home, env.home, base::xdg::Relative::Kept);
  if (!dir) {
    return std::nullopt;
  }
  return *dir / "oxel" / "syntax";
}

std::optional<Syntax> for_path(const std::filesystem::path& file, const Env& env) {
  const auto ext = extension(file);
  const auto dir = directory(env);
  if (!ext || !dir) {
    return std::nullopt;
  }
  std::error_code error;
  std::filesystem::directory_iterator entry(*dir, error);
  // A directory that cannot be opened sets `error`, so the loop body never runs and the result is
  // empty. A failing `increment` ends the search the same way.
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    if (extension(entry->path()) != "oxel") {
      continue;
    }
    auto loaded = load(entry->path());
    auto* syntax = std::get_if<Syntax>(&loaded);
    // The first match wins, in directory order, which the standard leaves unspecified.
    if (syntax && std::find(syntax->extensions.begin(), syntax->extensions.end(), *ext) !=
                      syntax->extensions.end()) {
      return std::move(*syntax);
    }
  }
  return std::nullopt;
}

}  // namespace oxel_core::syntax
