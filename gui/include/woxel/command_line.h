// What the command line and the environment ask of a start: the file to open,
// whether in a new window, and the window of another program to embed into.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace woxel {

struct CommandLine {
  std::optional<std::string> path;     // the last argument that is not an option
  bool new_window = false;             // "-n" or "--new-window"
  std::optional<std::uint32_t> embed;  // "--embed" and the window id after it
  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// Reads the arguments after the program's name, as UTF-8 text:
// - "-n" and "--new-window" set `new_window`;
// - "--embed" consumes the next argument whatever it is and parses it as a
//   window id; as the last argument it leaves no id; a later one replaces an
//   earlier one;
// - every other argument, also one that starts with "-", replaces the path.
// Options match exactly: no "=" forms, no combined short options, no "--".
CommandLine parse_command_line(std::span<const std::string> arguments);

// The window id of an embedding host: "0x" (lower-case x) then hexadecimal
// digits, or decimal digits; either with one optional leading "+". Nullopt for
// anything else, an empty number, or a value above 32 bits.
std::optional<std::uint32_t> parse_window_id(std::string_view text);

// A command-line argument as text: bytes that are not valid UTF-8 become
// U+FFFD, so the request a start hands over is always text.
std::string argument_text(std::string_view bytes);

// The window to embed into: the command line's, else the "XEMBED" variable's
// (`xembed` is its raw value, nullptr when unset; a value that is not valid
// UTF-8 or not a window id gives none).
std::optional<std::uint32_t> embed_window(const CommandLine& line, const char* xembed);

// The request a start hands to a running instance: "window" or "tab", a line
// feed, then the path or nothing.
std::string handoff_message(const CommandLine& line);

}  // namespace woxel
