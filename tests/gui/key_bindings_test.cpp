/*
 * Checks the table of key bindings and the texts made from it. The table is read in order: the
 * tests compare its entries pairwise, so that no earlier entry matches the press of a later one
 * and no command stands in it twice. The same entries then have to come back through find(),
 * entry() and rows(), which look bindings up by command for menus and shortcut lists.
 */
#include "woxel/key_bindings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace woxel::key_bindings {
namespace {

using toolkit::Key;
using toolkit::Mods;
using Kind = Command::Kind;

std::string describe(const Binding& binding) {
  return std::string(binding.label) + " " + keys_text(binding.mods, binding.key);
}

TEST(KeyBindings, NoBindingTakesThePressesOfALaterOne) {
  const auto bindings = table();
  ASSERT_FALSE(bindings.empty());
  // For the third binding, the inner loop tries its press on the first and the second; a match
  // there would mean the press never reaches its own command when the table is searched from the
  // top.
  for (std::size_t later = 0; later < bindings.size(); ++later) {
    const Binding& own = bindings[later];
    const toolkit::KeyPress press{.key = own.key, .mods = own.mods};
    // Asks matches() instead of comparing fields, so an overlap counts as the toolkit defines it,
    // not only when key and modifiers are equal.
    EXPECT_TRUE(toolkit::matches(press, own.mods, own.key)) << describe(own);
    for (std::size_t earlier = 0; earlier < later; ++earlier) {
      const Binding& before = bindings[earlier];
      EXPECT_FALSE(toolkit::matches(press, before.mods, before.key))
          << describe(before) << " takes " << describe(own);
    }
  }
}

TEST(KeyBindings, EachCommandHasOneBindingWithALabel) {
  const auto bindings = table();
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    EXPECT_NE(std::string(bindings[i].label), "") << i;
    // Starting at i + 1 visits each pair once and never compares a binding with itself.
    for (std::size_t j = i + 1; j < bindings.size(); ++j) {
      EXPECT_FALSE(bindings[i].command == bindings[j].command)
          << describe(bindings[i]) << " and " << describe(bindings[j]);
    }
    const auto found = find(bindings[i].command);
    ASSERT_TRUE(found.has_value()) << describe(bindings[i]);
    EXPECT_EQ(found->key, bindings[i].key) << describe(bindings[i]);
    EXPECT_EQ(found->mods, bindings[i].mods) << describe(bindings[i]);
  }
  // A command outside the table is no error: find() gives nullopt and keys_of() an empty text.
  EXPECT_FALSE(find(Command::of(Kind::Open)).has_value());
  EXPECT_EQ(keys_of(Command::tab_width(4)), "");
}

TEST(KeyBindings, KeysReadAsWritten) {
  struct Case {
    Mods mods;
    Key key;
    const char* text;
  };
  // Modifiers read in the fixed order Ctrl, Alt, Shift, Super, whatever order the fields have; a
  // key without a name reads as "?".
  const Case cases[] = {
      {Mods{.ctrl = true, .shift = true}, Key::D, "Ctrl+Shift+D"},
      {Mods{.alt = true}, Key::Z, "Alt+Z"},
      {Mods{.ctrl = true}, Key::PageUp, "Ctrl+PageUp"},
      {Mods{.ctrl = true, .shift = true}, Key::PageDown, "Ctrl+Shift+PageDown"},
      {Mods{.ctrl = true, .shift = true, .alt = true, .command = true}, Key::Up,
       "Ctrl+Alt+Shift+Super+Up"},
      {Mods{.ctrl = true}, Key::Num0, "Ctrl+0"},
      {Mods{.ctrl = true}, Key::Num9, "Ctrl+9"},
      {Mods{}, Key::F1, "F1"},
      {Mods{}, Key::F12, "F12"},
      {Mods{.ctrl = true}, Key::A, "Ctrl+A"},
      {Mods{}, Key::Escape, "Esc"},
      {Mods{.ctrl = true}, Key::Tab, "Ctrl+Tab"},
      {Mods{.ctrl = true}, Key::RightBracket, "Ctrl+]"},
      {Mods{.ctrl = true}, Key::Backquote, "Ctrl+`"},
      {Mods{}, Key::Unknown, "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keys_text(c.mods, c.key), c.text);
  }
}

TEST(KeyBindings, MenuItemsAndListRowsShowTheTablesKeys) {
  const auto wrap = entry(Command::of(Kind::ToggleWrap));
  EXPECT_EQ(wrap.command, Command::of(Kind::ToggleWrap));
  EXPECT_EQ(wrap.label + " " + wrap.shortcut, "Wrap lines Alt+Z");
  const auto duplicate = entry(Command::of(Kind::DuplicateView));
  EXPECT_EQ(duplicate.label + " " + duplicate.shortcut, "Duplicate view Ctrl+Shift+D");

  using dockwork::top_bar::ShortcutRow;
  // Neighbouring commands with one label merge into one row, their keys joined by " / ", so four
  // commands give two rows.
  EXPECT_EQ(rows({Command::of(Kind::PreviousTab), Command::of(Kind::NextTab),
                  Command::of(Kind::MoveTabBackward), Command::of(Kind::MoveTabForward)}),
            (std::vector<ShortcutRow>{{"Previous / next tab", "Ctrl+PageUp / Ctrl+PageDown"},
                                      {"Move tab", "Ctrl+Shift+PageUp / Ctrl+Shift+PageDown"}}));
  // Rows follow the order asked for; commands without keys are left out, and
  // only neighbours with one label share a row.
  EXPECT_EQ(rows({Command::of(Kind::NextTab), Command::of(Kind::Open),
                  Command::of(Kind::MoveTabForward), Command::of(Kind::PreviousTab)}),
            (std::vector<ShortcutRow>{{"Previous / next tab", "Ctrl+PageDown"},
                                      {"Move tab", "Ctrl+Shift+PageDown"},
                                      {"Previous / next tab", "Ctrl+PageUp"}}));
}

}  // namespace
}  // namespace woxel::key_bindings
