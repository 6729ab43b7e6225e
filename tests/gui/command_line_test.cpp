#include "woxel/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace woxel {
namespace {

TEST(CommandLine, ArgumentsGiveThePathTheFlagAndTheEmbedId) {
  struct Case {
    std::vector<std::string> arguments;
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
    std::string shown;
    for (const std::string& argument : c.arguments) {
      shown += "[" + argument + "]";
    }
    EXPECT_EQ(parse_command_line(c.arguments), c.expected) << shown;
  }
}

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

TEST(CommandLine, ArgumentsThatAreNotUtf8GetReplacementCharacters) {
  EXPECT_EQ(argument_text("notes.txt"), "notes.txt");
  EXPECT_EQ(argument_text("caf\xC3\xA9"), "caf\u00E9");
  EXPECT_EQ(argument_text("a\xFF"
                          "b.txt"),
            "a\uFFFDb.txt");
  EXPECT_EQ(argument_text("\xE2\x82"), "\uFFFD");
}

TEST(CommandLine, TheEmbedIdComesFromTheCommandLineElseFromXembed) {
  struct Case {
    std::vector<std::string> arguments;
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
    EXPECT_EQ(embed_window(parse_command_line(c.arguments), c.xembed), c.id)
        << (c.xembed == nullptr ? "unset" : c.xembed);
  }
}

TEST(CommandLine, TheHandOffMessageIsTheKindALineFeedAndThePath) {
  EXPECT_EQ(handoff_message(parse_command_line(std::vector<std::string>{"notes.txt"})),
            "tab\nnotes.txt");
  EXPECT_EQ(handoff_message(parse_command_line(std::vector<std::string>{"-n", "../a b.txt"})),
            "window\n../a b.txt");
  EXPECT_EQ(handoff_message(parse_command_line(std::vector<std::string>{})), "tab\n");
  EXPECT_EQ(handoff_message(parse_command_line(std::vector<std::string>{"-n"})), "window\n");
}

}  // namespace
}  // namespace woxel
