// What the command line and the environment ask of a start: the file to open,
// whether in a new window, and the window of another program to embed into.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace woxel {

struct CommandLine {
  std::optional<std::string> path;     // the last argument that is not an option, as its bytes
  bool new_window = false;             // "-n" or "--new-window"
  std::optional<std::uint32_t> embed;  // "--embed" and the window id after it
  friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// Reads the arguments after the program's name, as the bytes they are: a file name that is not
// UTF-8 stays the name of that very file.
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

// `path` joined to `working_directory` when it is relative, so that it names the same file in
// any process; an absolute or empty path, or any path when the working directory is unknown,
// stays as it is. Nothing is normalised: "a/../b" keeps its "..", which a symbolic link "a" gives
// another meaning than a cut would.
std::string absolute_path(const std::string& path,
                          const std::optional<std::string>& working_directory);

// The window to embed into: the command line's, else the "XEMBED" variable's
// (`xembed` is its raw value, nullptr when unset; a value that is not valid
// UTF-8 or not a window id gives none).
std::optional<std::uint32_t> embed_window(const CommandLine& line, const char* xembed);

// Why a path cannot be handed to a running instance as these very bytes.
enum class HandoffRefusal {
  NotUtf8,           // the instance reads a request that is not UTF-8 as an empty one
  EndsInWhiteSpace,  // the instance trims the path
  Relative,          // the instance would resolve it against its own working directory
  TooLong,           // the instance cuts a request at its byte limit
};

// The reason as the line on standard error words it.
std::string_view refusal_text(HandoffRefusal refusal);

// The request a start hands to a running instance: "window" or "tab", a line feed, then the path
// or nothing (an empty path is no path). A refusal when the path would not arrive as these very
// bytes, so that the instance never opens another file than the one named.
std::variant<std::string, HandoffRefusal> handoff_message(const CommandLine& line);

// The one line a start prints when its path cannot be handed over, without the line feed:
// woxel: cannot hand "<path, with U+FFFD for bytes that are not UTF-8>" to the running
// instance: <reason>
std::string refusal_line(std::string_view path, HandoffRefusal refusal);

}  // namespace woxel
