#include "woxel/key_bindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "test_support/headless.h"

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
    for (std::size_t j = i + 1; j < bindings.size(); ++j) {
      EXPECT_FALSE(bindings[i].command == bindings[j].command)
          << describe(bindings[i]) << " and " << describe(bindings[j]);
    }
    const auto found = find(bindings[i].command);
    ASSERT_TRUE(found.has_value()) << describe(bindings[i]);
    EXPECT_EQ(found->key, bindings[i].key) << describe(bindings[i]);
    EXPECT_EQ(found->mods, bindings[i].mods) << describe(bindings[i]);
  }
  EXPECT_FALSE(find(Command::of(Kind::UniteRows)).has_value());
  EXPECT_EQ(keys_of(Command::tab_width(4)), "");
}

TEST(KeyBindings, MenuItemsAndListRowsShowTheTablesKeys) {
  const auto wrap = entry(Command::of(Kind::ToggleWrap));
  EXPECT_EQ(wrap.command, Command::of(Kind::ToggleWrap));
  EXPECT_EQ(wrap.label + " " + wrap.shortcut, "Wrap lines Alt+Z");
  const auto duplicate = entry(Command::of(Kind::DuplicateView));
  EXPECT_EQ(duplicate.label + " " + duplicate.shortcut, "Duplicate view Ctrl+Shift+D");

  using dockwork::top_bar::ShortcutRow;
  EXPECT_EQ(rows({Command::of(Kind::PreviousTab), Command::of(Kind::NextTab),
                  Command::of(Kind::MoveTabBackward), Command::of(Kind::MoveTabForward)}),
            (std::vector<ShortcutRow>{{"Previous / next tab", "Ctrl+PageUp / Ctrl+PageDown"},
                                      {"Move tab", "Ctrl+Shift+PageUp / Ctrl+Shift+PageDown"}}));
  // Rows follow the order asked for; commands without keys are left out, and
  // only neighbours with one label share a row.
  EXPECT_EQ(rows({Command::of(Kind::NextTab), Command::of(Kind::UniteRows),
                  Command::of(Kind::MoveTabForward), Command::of(Kind::PreviousTab)}),
            (std::vector<ShortcutRow>{{"Previous / next tab", "Ctrl+PageDown"},
                                      {"Move tab", "Ctrl+Shift+PageDown"},
                                      {"Previous / next tab", "Ctrl+PageUp"}}));
}

// The top bar takes exactly the table's bindings that are marked as its own,
// and a binding changed in the table changes the key the bar takes and shows.
TEST(KeyBindings, TheTopBarTakesItsShortcutsFromTheTable) {
  const auto shortcuts = top_bar_shortcuts();
  const auto bindings = table();
  const auto bar_count = std::count_if(bindings.begin(), bindings.end(),
                                       [](const Binding& binding) { return binding.top_bar; });
  ASSERT_EQ(static_cast<std::ptrdiff_t>(shortcuts.size()), bar_count);
  for (const auto& shortcut : shortcuts) {
    const auto binding = find(shortcut.command);
    ASSERT_TRUE(binding.has_value()) << shortcut.label;
    EXPECT_TRUE(binding->top_bar) << shortcut.label;
    EXPECT_EQ(keys_text(shortcut.mods, shortcut.key), keys_of(shortcut.command));
    EXPECT_EQ(shortcut.label, binding->label);
  }
  EXPECT_EQ(keys_of(Command::of(Kind::Save)), "Ctrl+S");
  EXPECT_EQ(keys_of(Command::of(Kind::ShortcutList)), "Alt+H");

  std::vector<Binding> rebound(bindings.begin(), bindings.end());
  for (Binding& binding : rebound) {
    if (binding.command == Command::of(Kind::Save)) {
      binding.key = Key::P;
    }
  }
  dockwork::top_bar::TopBar<Command> bar{Command::of(Kind::Open), Command::of(Kind::Reload),
                                         Command::of(Kind::CloseWindow)};
  bar.document_commands = dockwork::top_bar::DocumentCommands<Command>{
      Command::of(Kind::Save), Command::of(Kind::SaveAs), std::nullopt};
  bar.shortcuts = top_bar_shortcuts(rebound);
  EXPECT_EQ(dockwork::top_bar::sections(bar).front().rows[1],
            (dockwork::top_bar::ShortcutRow{"Save", "Ctrl+P"}));
  test_support::Headless gui(ImVec2(600, 400));
  std::vector<Command> picked;
  const auto draw = [&] {
    ImGui::Begin("Main");
    dockwork::top_bar::Appearance appearance;
    if (const auto command = dockwork::top_bar::draw(bar, dockwork::current_area(), appearance)) {
      picked.push_back(*command);
    }
    ImGui::End();
  };
  gui.key(SDL_SCANCODE_S, {.ctrl = true});
  gui.key(SDL_SCANCODE_P, {.ctrl = true});
  gui.settle(draw);
  EXPECT_EQ(picked, std::vector<Command>{Command::of(Kind::Save)});
}

}  // namespace
}  // namespace woxel::key_bindings
