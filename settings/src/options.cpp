/*
 * Converts the two editor options to and from a small text file. Loading finds the location, reads
 * the whole file and applies each line to a set of defaults, so whatever a line does not validly
 * set keeps its earlier value. Saving uses the same location and writes both options in a form
 * that `parse` accepts. No state is held between calls, so a load sees what the file holds at that
 * moment.
 */
#include "oxel_core/options.h"

#include <algorithm>
#include <vector>

#include "base/utf8.h"
#include "base/white_space.h"
#include "base/xdg.h"
#include "oxel_core/settings_file.h"

namespace oxel_core::options {

namespace {

constexpr unsigned min_tab_width = 1;
constexpr unsigned max_tab_width = 16;

// The first two fields of a line split at runs of white space; fewer when the line has fewer.
std::vector<std::string_view> leading_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t byte = 0;
  std::size_t field_start = std::string_view::npos;
  // Stops once two fields are complete, so the rest of a long line is not decoded. " tab-width 8
  // x" gives "tab-width" and "8".
  while (byte < line.size() && fields.size() < 2) {
    const std::size_t here = byte;
    // `decode` advances `byte` past the character, which is why its start was saved in `here`.
    // This relies on `parse` having checked the encoding.
    const bool blank = base::white_space::contains(base::utf8::decode(line, byte));
    if (!blank && field_start == std::string_view::npos) {
      field_start = here;
    } else if (blank && field_start != std::string_view::npos) {
      fields.push_back(line.substr(field_start, here - field_start));
      field_start = std::string_view::npos;
    }
  }
  // A field that runs to the end of the line has no blank after it to close it, as with the "true"
  // in "wrap true".
  if (field_start != std::string_view::npos && fields.size() < 2) {
    fields.push_back(line.substr(field_start));
  }
  return fields;
}

void apply_line(Options& options, std::string_view line) {
  const std::vector<std::string_view> fields = leading_fields(line);
  if (fields.size() < 2) {
    return;
  }
  if (fields[0] == "tab-width") {
    if (const auto width = settings_file::parse_unsigned(fields[1])) {
      // Clamps in 64 bits before narrowing. With a 32-bit unsigned, 4294967297 would otherwise
      // shrink to 1 instead of becoming 16; a width of 0 becomes 1.
      options.tab_width =
          static_cast<unsigned>(std::clamp<std::uint64_t>(*width, min_tab_width, max_tab_width));
    }
  } else if (fields[0] == "wrap") {
    options.wrap = fields[1] == "true";
  }
}

}  // namespace

Env Env::from_process() {
  return Env{base::xdg::variable("XDG_CONFIG_HOME"), base::xdg::variable("HOME")};
}

std::optional<std::filesystem::path> Options::path(const Env& env) {
  const auto dir = base::xdg::config_home(env.xdg_config_home, env.home);
  if (!dir) {
    return std::nullopt;
  }
  return *dir / "oxel" / "options.conf";
}

Options Options::load(const Env& env) {
  const auto file = path(env);
  if (!file) {
    return Options{};
  }
  const auto content = settings_file::read(*file);
  return content ? parse(*content) : Options{};
}

Options Options::parse(std::string_view content) {
  Options options;
  // Checked over the whole content before any line is applied, so one bad byte near the end also
  // discards the valid lines before it.
  if (!base::utf8::is_valid(content)) {
    return options;
  }
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    // `end` is npos for an unterminated last line, and npos + 1 would wrap to 0, remove nothing
    // and loop forever.
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    apply_line(options, line);
  }
  return options;
}

// Writes the width as it stands, without clamping: a 40 set directly on the field is written as 40
// and comes back from `parse` as 16.
std::string Options::serialise() const {
  return std::string("wrap ") + (wrap ? "true" : "false") + "\ntab-width " +
         std::to_string(tab_width) + "\n";
}

std::optional<std::string> Options::save(const Env& env) const {
  const auto file = path(env);
  if (!file) {
    return "no config directory";
  }
  if (const auto error = settings_file::replace(*file, serialise())) {
    return fileward::to_text(*error);
  }
  return std::nullopt;
}

}  // namespace oxel_core::options
