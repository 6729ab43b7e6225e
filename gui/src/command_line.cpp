/*
 * Reads the program's arguments into a CommandLine and derives two things from it: the window id
 * to embed into and a two-part text message. An id given as an argument goes through the same
 * parser as one from the `xembed` string, which embed_window consults as the fallback. Bad ids
 * become an absent value, not an error.
 */
#include "woxel/command_line.h"

#include "fileward/utf8.h"

namespace woxel {

CommandLine parse_command_line(std::span<const std::string> arguments) {
  CommandLine line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-n" || argument == "--new-window") {
      line.new_window = true;
    } else if (argument == "--embed") {
      // Clearing first lets the last `--embed` decide: in "--embed 5 --embed" the second has no
      // value, so the 5 is dropped.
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
    // Checking after each digit keeps `value` within 32 bits before the next multiplication, so
    // the 64-bit arithmetic cannot wrap.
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
  // The sign is taken after the prefix: "0x+1f" gives 31, while "+0x1f" stays decimal and fails at
  // the "x".
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  return parse_digits(text, base);
}

std::string argument_text(std::string_view bytes) { return fileward::lossy_utf8(bytes); }

std::optional<std::uint32_t> embed_window(const CommandLine& line, const char* xembed) {
  if (line.embed) {
    return line.embed;
  }
  if (xembed == nullptr || !fileward::is_valid_utf8(xembed)) {
    return std::nullopt;
  }
  return parse_window_id(xembed);
}

std::string handoff_message(const CommandLine& line) {
  std::string message = line.new_window ? "window\n" : "tab\n";
  if (line.path) {
    message += *line.path;
  }
  return message;
}

}  // namespace woxel
