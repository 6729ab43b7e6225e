/*
 * Checks the steps from the program's arguments to a message for an instance that is already
 * running. Arguments are parsed into a path, a new-window flag and an embed id, a relative path is
 * joined to the working directory, and the result becomes a hand-off message or a refusal. The
 * tests are tables of cases, and each message is also read back with the parser the instance uses.
 * Paths are treated as raw bytes until a message is built, which is where invalid UTF-8 is
 * refused.
 */
#include "woxel/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "woxel/ipc.h"

namespace woxel {
namespace {

TEST(CommandLine, ArgumentsGiveThePathTheFlagAndTheEmbedId) {
  struct Case {
    std::vector<std::string> arguments;
    // In order: the path, whether a new window is wanted, and the embed id.
    CommandLine expected;
  };
  const Case cases[] = {
      {{}, {std::nullopt, false, std::nullopt}},
      {{"notes.txt"}, {"notes.txt", false, std::nullopt}},
      // Only the last path counts.
      {{"first.txt", "second.txt"}, {"second.txt", false, std::nullopt}},
      {{"-n"}, {std::nullopt, true, std::nullopt}},
      {{"--new-window", "a.txt"}, {"a.txt", true, std::nullopt}},
      {{"a.txt", "-n"}, {"a.txt", true, std::nullopt}},
      {{"--embed", "26", "a.txt"}, {"a.txt", false, 26}},
      {{"--embed", "0x1A"}, {std::nullopt, false, 26}},
      // The last argument: no id.
      {{"a.txt", "--embed"}, {"a.txt", false, std::nullopt}},
      {{"--embed", "26", "--embed"}, {std::nullopt, false, std::nullopt}},
      // The argument after "--embed" is consumed whatever it is.
      {{"--embed", "-n", "file"}, {"file", false, std::nullopt}},
      {{"--embed", "--embed", "x.txt"}, {"x.txt", false, std::nullopt}},
      // A later "--embed" replaces an earlier one, also by no id.
      {{"--embed", "1", "--embed", "2"}, {std::nullopt, false, 2}},
      {{"--embed", "1", "--embed", "nope"}, {std::nullopt, false, std::nullopt}},
      // Unknown options, "=" forms, combined short options and "--" are paths.
      {{"-x"}, {"-x", false, std::nullopt}},
      {{"--embed=26"}, {"--embed=26", false, std::nullopt}},
      {{"-nn"}, {"-nn", false, std::nullopt}},
      {{"--", "-n"}, {"--", true, std::nullopt}},
      {{"-n", "--"}, {"--", true, std::nullopt}},
      {{""}, {"", false, std::nullopt}},
  };
  for (const Case& c : cases) {
    // Brackets around each argument keep empty ones and spaces visible in a failure message.
    std::string shown;
    for (const std::string& argument : c.arguments) {
      shown += "[" + argument + "]";
    }
    EXPECT_EQ(parse_command_line(c.arguments), c.expected) << shown;
  }
}

// Only the "0x" prefix must be lower case; the digits may be either. One plus sign may stand
// before the digits, after the prefix if there is one, and leading zeros do not count toward the
// size. The value must fit in 32 bits: 4294967295 is taken and 4294967296 gives no id instead of
// wrapping to 0.
TEST(CommandLine, WindowIdsAreDecimalOrLowerCaseHex) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> id;
  };
  const Case cases[] = {
      {"26", 26},
      {"0x1A", 26},
      {"0x1a", 26},
      {"+26", 26},
      {"0x+1A", 26},
      {"0", 0},
      {"0x0", 0},
      {"007", 7},
      {"4294967295", 4294967295U},
      {"0xFFFFFFFF", 4294967295U},
      {"0x00000000FFFFFFFF", 4294967295U},
      {"4294967296", std::nullopt},
      {"0x100000000", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"0X1A", std::nullopt},
      {"+0x1A", std::nullopt},
      {"1A", std::nullopt},
      {"0x", std::nullopt},
      {"0x+", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"++1", std::nullopt},
      {" 26", std::nullopt},
      {"26 ", std::nullopt},
      {"0x1g", std::nullopt},
      {"2.5", std::nullopt},
      {"\xD9\xA2", std::nullopt},  // an Arabic-Indic digit two
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_window_id(c.text), c.id) << c.text;
  }
}

// A slash is added only when the directory does not already end in one. Bytes that are not UTF-8
// pass through untouched, and absolute paths, empty paths and an unknown directory leave the path
// as it was.
TEST(CommandLine, ARelativePathIsJoinedToTheWorkingDirectoryAndNothingElseChanges) {
  struct Case {
    std::string path;
    std::optional<std::string> working_directory;
    std::string expected;
  };
  const Case cases[] = {
      {"notes.txt", "/home/u/proj", "/home/u/proj/notes.txt"},
      {"notes.txt", "/", "/notes.txt"},
      {"sub/notes.txt", "/home/u/proj/", "/home/u/proj/sub/notes.txt"},
      // Not normalised: the ".." stays for the file system to follow.
      {"../a b.txt", "/p/q", "/p/q/../a b.txt"},
      {"-x", "/p", "/p/-x"},
      {" lead.txt", "/p", "/p/ lead.txt"},
      {"caf\xFF.txt", "/d\xFE", "/d\xFE/caf\xFF.txt"},
      {"/etc/hosts", "/p", "/etc/hosts"},
      {"//srv/x", "/p", "//srv/x"},
      {"", "/p", ""},
      {"notes.txt", std::nullopt, "notes.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(absolute_path(c.path, c.working_directory), c.expected)
        << c.path << " in " << c.working_directory.value_or("(unknown)");
  }
}

TEST(CommandLine, TheEmbedIdComesFromTheCommandLineElseFromXembed) {
  struct Case {
    std::vector<std::string> arguments;
    // Null when the variable is unset, as getenv would give it; an empty or unreadable value
    // likewise yields no id.
    const char* xembed;
    std::optional<std::uint32_t> id;
  };
  const Case cases[] = {
      {{}, nullptr, std::nullopt},
      {{}, "26", 26},
      {{}, "0x1A", 26},
      {{}, "", std::nullopt},
      {{}, "window", std::nullopt},
      {{}, "2\xFF", std::nullopt},
      {{"--embed", "7"}, "26", 7},
      // "--embed" last gives no id, so the variable is asked next.
      {{"--embed"}, "26", 26},
      {{"--embed", "bad"}, "26", 26},
  };
  for (const Case& c : cases) {
    // A valid id from the arguments wins, so 7 beats 26. A missing or bad one falls through to the
    // variable rather than turning embedding off.
    EXPECT_EQ(embed_window(parse_command_line(c.arguments), c.xembed), c.id)
        << (c.xembed == nullptr ? "unset" : c.xembed);
  }
}

// A message is "tab" or "window", a newline, then the path. The first newline ends the first word,
// so a path may itself contain newlines. White space at the end is refused, while a leading space
// or one inside the name is kept.
TEST(CommandLine, TheHandOffMessageCarriesThePathAsItsVeryBytesOrIsRefused) {
  using Message = std::variant<std::string, HandoffRefusal>;
  struct Case {
    std::vector<std::string> arguments;
    Message expected;
  };
  // One byte over the limit by itself, before the first word of the message is added.
  const std::string long_name = "/" + std::string(ipc::request_byte_limit, 'a');
  const Case cases[] = {
      {{"/p/notes.txt"}, "tab\n/p/notes.txt"},
      {{"-n", "/p/../a b.txt"}, "window\n/p/../a b.txt"},
      {{}, "tab\n"},
      {{"-n"}, "window\n"},
      {{""}, "tab\n"},
      {{"/p/ lead.txt"}, "tab\n/p/ lead.txt"},
      {{"/p/two\nlines"}, "tab\n/p/two\nlines"},
      {{"/p/d\xC3\xA9j\xC3\xA0"}, "tab\n/p/d\xC3\xA9j\xC3\xA0"},
      {{"/p/caf\xFF.txt"}, HandoffRefusal::NotUtf8},
      {{"-n", "/p/\xED\xA0\x80"}, HandoffRefusal::NotUtf8},  // a surrogate
      {{"/p/x.txt "}, HandoffRefusal::EndsInWhiteSpace},
      {{"/p/x.txt\n"}, HandoffRefusal::EndsInWhiteSpace},
      {{"/p/x\xC2\xA0"}, HandoffRefusal::EndsInWhiteSpace},  // no-break space
      {{"notes.txt"}, HandoffRefusal::Relative},
      {{long_name}, HandoffRefusal::TooLong},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse_command_line(c.arguments);
    const Message message = handoff_message(line);
    EXPECT_EQ(message, c.expected) << line.path.value_or("(none)");
    // What the instance reads back is exactly what was asked for.
    if (const auto* text = std::get_if<std::string>(&message)) {
      // An empty path and no path make the same message, "tab\n", so both must read back as no
      // path.
      const std::optional<std::string> path =
          line.path.value_or("").empty() ? std::nullopt : line.path;
      // Reading the message back ties the writer to the parser: a change to the format on one side
      // alone fails here.
      EXPECT_EQ(ipc::parse_request(*text), (ipc::Request{path, line.new_window})) << *text;
    }
  }
}

TEST(CommandLine, TheRefusalIsOneLineWithTheNameAsText) {
  // The byte FF is not valid UTF-8, so it is shown as the replacement character and the line stays
  // printable. In the second case the quotes make the trailing space visible.
  EXPECT_EQ(refusal_line("/p/caf\xFF.txt", HandoffRefusal::NotUtf8),
            "woxel: cannot hand \"/p/caf\uFFFD.txt\" to the running instance: the file name is "
            "not valid UTF-8");
  EXPECT_EQ(refusal_line("/p/x.txt ", HandoffRefusal::EndsInWhiteSpace),
            "woxel: cannot hand \"/p/x.txt \" to the running instance: the file name ends in "
            "white space");
}

}  // namespace
}  // namespace woxel
