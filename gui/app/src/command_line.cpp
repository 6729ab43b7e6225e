/*
 * Turns the program's arguments into a CommandLine and derives from it the window to embed in and
 * the message for a running instance. A relative path has to go through absolute_path before
 * handoff_message, which refuses it otherwise. The refusals are worded here too, for the user to
 * read.
 */
#include "woxel/command_line.h"

#include <filesystem>

#include "base/utf8.h"
#include "woxel/ipc.h"

namespace woxel {

// Anything that is not a known option is taken as the path, even with a leading dash, and the last
// one wins.
CommandLine parse_command_line(std::span<const std::string> arguments) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-n" || argument == "--new-window") {
      line.new_window = true;
    } else if (argument == "--embed") {
      // Cleared first, so that a repeated option with a bad or absent value does not keep the
      // earlier window. The value is skipped even if it is no number, and so never becomes the
      // path.
      line.embed.reset();
      if (i + 1 < arguments.size()) {
        line.embed = parse_window_id(arguments[++i]);
      }
    } else {
      line.path = argument;
    }
  }
  return line;
}

namespace {

// Digits of `base` (10 or 16), at least one, within 32 bits.
std::optional<std::uint32_t> parse_digits(std::string_view digits, std::uint32_t base) {
  if (digits.empty()) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : digits) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
    // Checked after each digit: the value before a step fits in 32 bits, so the step cannot
    // overflow 64, however long the text.
    if (value > UINT32_MAX) {
      return std::nullopt;
    }
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::uint32_t> parse_window_id(std::string_view text) {
  std::uint32_t base = 10;
  if (text.starts_with("0x")) {
    text.remove_prefix(2);
    base = 16;
  }
  // The sign is looked for after the prefix: "+42" gives 42 and "0x+1F" gives 31, but "+0x1F" is
  // refused at the x.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  return parse_digits(text, base);
}

std::string absolute_path(const std::string& path,
                          const std::optional<std::string>& working_directory) {
  if (path.empty() || path.starts_with('/') || !working_directory) {
    return path;
  }
  return (std::filesystem::path(*working_directory) / path).native();
}

std::optional<std::uint32_t> embed_window(const CommandLine& line, const char* xembed) {
  // An option whose value could not be read leaves this empty, and `xembed` is then tried.
  if (line.embed) {
    return line.embed;
  }
  if (xembed == nullptr || !base::utf8::is_valid(xembed)) {
    return std::nullopt;
  }
  return parse_window_id(xembed);
}

std::string_view refusal_text(HandoffRefusal refusal) {
  switch (refusal) {
    case HandoffRefusal::NotUtf8:
      return "the file name is not valid UTF-8";
    case HandoffRefusal::EndsInWhiteSpace:
      return "the file name ends in white space";
    // absolute_path leaves a path relative only when there is no working directory, hence this
    // wording.
    case HandoffRefusal::Relative:
      return "the working directory cannot be found";
    case HandoffRefusal::TooLong:
      return "the file name is too long";
  }
  return "";
}

// A first line says where to open, and the path follows: "tab\n/tmp/a.txt". Without a path the
// first line stands alone.
std::variant<std::string, HandoffRefusal> handoff_message(const CommandLine& line) {
  std::string message = line.new_window ? "window\n" : "tab\n";
  const std::string path = line.path.value_or("");
  if (path.empty()) {
    return message;
  }
  message += path;
  if (!base::utf8::is_valid(path)) {
    return HandoffRefusal::NotUtf8;
  }
  // The limit covers the first line as well, so "window\n" leaves three bytes less for the path
  // than "tab\n".
  if (message.size() > ipc::request_byte_limit) {
    return HandoffRefusal::TooLong;
  }
  if (!path.starts_with('/')) {
    return HandoffRefusal::Relative;
  }
  // What the instance reads must be this very path; only trimming can still change it.
  if (ipc::parse_request(message).path != path) {
    return HandoffRefusal::EndsInWhiteSpace;
  }
  return message;
}

std::string refusal_line(std::string_view path, HandoffRefusal refusal) {
  // The path may be the very one refused for not being UTF-8, so it is converted for display.
  return "woxel: cannot hand \"" + base::utf8::lossy(path) +
         "\" to the running instance: " + std::string(refusal_text(refusal));
}

}  // namespace woxel
