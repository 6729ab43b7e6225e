// The dock of tab rows: operations in panes, the memory of closed tabs' rows,
// and the tabs it draws, in a headless ImGui frame where drawing matters.
#include "dockwork/dock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_support/headless.h"

namespace dockwork::dock {
namespace {

using Pane = std::uint64_t;
using PaneDock = Dock<Pane>;
using Tree = tiles::Tree<Pane>;
using tiles::Container;
using tiles::Kind;

// The whole tree is one Tabs container at the root. Its first pane starts active, so {1, 2, 3}
// describes as "Tabs[*1 2 3]".
PaneDock one_row(const std::vector<Pane>& panes) {
  return PaneDock::from_tree(Tree("documents", Kind::Tabs, panes));
}

// The new container is not yet linked to a parent. The caller has to pass the returned id to
// set_root, to append or into another container's children, or walks from the root will not reach
// it.
TileId container(Tree& tree, Kind kind, std::vector<TileId> children) {
  return tree.tiles().insert_container(Container::make(kind, std::move(children)));
}

// The tree under `id`: panes by number, "Tabs[...]", "H[...]", "V[...]",
// "Grid[...]"; a row's active child has a '*'.
std::string describe(const Tree& tree, TileId id) {
  // A pane is a leaf and ends the recursion; what gets past here is either a container or an id
  // with no tile behind it.
  if (const Pane* pane = tree.pane(id)) {
    return std::to_string(*pane);
  }
  const Container* c = tree.tiles().container(id);
  // A parent can still list a child whose tile has been removed. Printing "?" keeps that state
  // visible in the expected strings.
  if (c == nullptr) {
    return "?";
  }
  // Indexed by the numeric value of Kind, so the names must stand in the order of its enumerators.
  const char* names[] = {"Tabs", "H", "V", "Grid"};
  std::string text = std::string(names[static_cast<int>(c->kind())]) + "[";
  bool first = true;
  for (TileId child : c->children()) {
    text += first ? "" : " ";
    first = false;
    // Only a tab row has an active child, so tabs() is tested for null before it is read. The
    // comparison is by tile id, so of two tabs holding the same pane only one gets the star.
    text += c->tabs() != nullptr && c->tabs()->active == child ? "*" : "";
    text += describe(tree, child);
  }
  return text + "]";
}

// A dock whose tree has no root gives "none".
std::string describe(const PaneDock& dock) {
  const auto root = dock.tree.tiles().root();
  return root ? describe(dock.tree, *root) : "none";
}

// Two rows side by side: [1 2] and [3 4].
PaneDock two_rows(const std::vector<Pane>& right_panes = {3, 4}) {
  PaneDock dock = one_row({1, 2});
  Tree& tree = dock.tree;
  std::vector<TileId> right;
  for (Pane pane : right_panes) {
    right.push_back(tree.insert_pane(pane));
  }
  // The id of the first row is taken before set_root puts the split in its place; the row then
  // becomes the split's left child.
  const TileId left = *tree.tiles().root();
  tree.tiles().set_root(
      container(tree, Kind::Horizontal, {left, container(tree, Kind::Tabs, right)}));
  return dock;
}

// ---------------------------------------------------------------------------
// Operations

TEST(Dock, ShiftMovesATabOnePlaceAndWraps) {
  struct Case {
    const char* name;
    Pane pane;
    bool forward;
    std::string expected;
  };
  // Tabs wrap by sliding, not by swapping: moving 3 forward from the end gives [3 1 2], where a
  // swap with 1 would give [3 2 1]. The star stays on 1 throughout, since a shift does not change
  // which tab is active.
  const Case cases[] = {
      {"forward", 1, true, "Tabs[2 *1 3]"},
      {"backward", 3, false, "Tabs[*1 3 2]"},
      {"forward from the end to the front", 3, true, "Tabs[3 *1 2]"},
      {"backward from the front to the end", 1, false, "Tabs[2 3 *1]"},
      {"a pane without a tab", 9, true, "Tabs[*1 2 3]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaneDock dock = one_row({1, 2, 3});
    dock.shift(c.pane, c.forward);
    EXPECT_EQ(describe(dock), c.expected);
  }
  // A lone tab wraps onto its own place in both directions.
  PaneDock single = one_row({1});
  single.shift(1, true);
  single.shift(1, false);
  EXPECT_EQ(describe(single), "Tabs[*1]");
}

TEST(Dock, RemoveTwiceChangesNothingTheSecondTime) {
  PaneDock dock = one_row({1, 2, 3});
  // Read before the removal, to compare with the row that the dock remembers for pane 2.
  const TileId row = *dock.tree.tiles().root();
  dock.remove(2);
  EXPECT_FALSE(dock.tree.find(2).has_value());
  ASSERT_EQ(dock.homes.size(), 1U);
  EXPECT_EQ(dock.homes[0].pane, 2U);
  EXPECT_EQ(dock.homes[0].row, row);
  // Counted after the first removal, so the second one can be shown neither to drop another tile
  // nor to remember a second home.
  const std::size_t tiles = dock.tree.tiles().all().size();
  dock.remove(2);
  EXPECT_EQ(dock.tree.tiles().all().size(), tiles);
  EXPECT_EQ(dock.homes.size(), 1U);
  // No layout pass has run since the removal, yet row_of already leaves the removed tab out.
  EXPECT_EQ(dock.row_of(1), (std::vector<Pane>{1, 3}));
}

// add does not look for an existing tab, so the same pane ends up in two tiles. focus_or_add
// creates a tab for 2 once; its last call finds that tab and only makes it active again.
TEST(Dock, AddTwiceGivesTwoTabsAndFocusOrAddTwiceOne) {
  PaneDock added = one_row({1});
  added.add(2);
  added.add(2);
  EXPECT_EQ(describe(added), "Tabs[1 2 *2]");
  PaneDock focused = one_row({1});
  focused.focus_or_add(2);
  focused.focus_or_add(1);
  focused.focus_or_add(2);
  EXPECT_EQ(describe(focused), "Tabs[1 *2]");
}

TEST(Dock, AddGoesToTheRememberedRowThenTheFirstRowThenTheRoot) {
  PaneDock dock = two_rows();
  // This records the right row as the home of pane 3, which the later add(3) uses up. The tab
  // returns to its row but not to its old place: it was first and comes back last, and active.
  dock.remove(3);
  dock.add(9);  // nothing remembered: the first tab row
  dock.add(3);  // back where it was
  // The removed tile stays listed ("?") until the next layout pass.
  EXPECT_EQ(describe(dock), "H[Tabs[1 2 *9] Tabs[? 4 *3]]");
  EXPECT_TRUE(dock.homes.empty());

  // No tab row at all: the root container takes it.
  PaneDock flat = PaneDock::from_tree(Tree("documents", Kind::Horizontal, {1, 2}));
  // In a horizontal container the pane becomes a plain child, without a tab row around it and so
  // without a star.
  flat.add(3);
  EXPECT_EQ(describe(flat), "H[1 2 3]");
}

// add does not make a root or a row of its own when the tree has none.
TEST(Dock, AddOnATreeWithoutRootPlacesNothing) {
  PaneDock dock = PaneDock::from_tree(Tree("documents"));
  dock.add(1);
  EXPECT_FALSE(dock.tree.tiles().root().has_value());
  EXPECT_FALSE(dock.tabs_holding(1).has_value());
}

TEST(Dock, InsertNextToPlacesTheTabRightAfterTheExistingOne) {
  PaneDock dock = two_rows();
  // The inserted tab becomes the active one of its row, while the other row keeps its active tab.
  // With 2 at the end of the left row, "right after" means appending.
  EXPECT_TRUE(dock.insert_next_to(9, 3));
  EXPECT_EQ(describe(dock), "H[Tabs[*1 2] Tabs[3 *9 4]]");
  EXPECT_TRUE(dock.insert_next_to(8, 2));
  EXPECT_EQ(describe(dock), "H[Tabs[1 2 *8] Tabs[3 *9 4]]");
}

TEST(Dock, InsertNextToFailureLeavesNoStrayTile) {
  struct Case {
    const char* name;
    PaneDock dock;
    Pane existing;
  };
  // Not const, because insert_next_to is called on the docks stored in the cases.
  Case cases[] = {
      {"existing pane outside any tab row",
       PaneDock::from_tree(Tree("documents", Kind::Horizontal, {1, 2})), 1},
      {"existing pane without a tile", one_row({1, 2}), 7},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = describe(c.dock);
    // describe walks down from the root and would miss a tile that was inserted but never
    // attached. The tile count and the search for pane 9 below would catch it.
    const std::size_t tiles = c.dock.tree.tiles().all().size();
    EXPECT_FALSE(c.dock.insert_next_to(9, c.existing));
    EXPECT_EQ(describe(c.dock), before);
    EXPECT_EQ(c.dock.tree.tiles().all().size(), tiles);
    EXPECT_FALSE(c.dock.tree.find(9).has_value());
  }
}

// An outer row whose first tab is a split of two rows, and a pane tab:
// Tabs[*H[Tabs[1] Tabs[2]] 3].
PaneDock nested_rows() {
  // Built from the leaves up, since a container needs the ids of its children when it is made. The
  // root is set last.
  PaneDock dock = PaneDock::from_tree(Tree("documents"));
  Tree& tree = dock.tree;
  const TileId one = container(tree, Kind::Tabs, {tree.insert_pane(1)});
  const TileId two = container(tree, Kind::Tabs, {tree.insert_pane(2)});
  const TileId split = container(tree, Kind::Horizontal, {one, two});
  tree.tiles().set_root(container(tree, Kind::Tabs, {split, tree.insert_pane(3)}));
  return dock;
}

TEST(Dock, QueriesSpeakInPanes) {
  PaneDock dock = nested_rows();
  const TileId outer = *dock.tree.tiles().root();
  EXPECT_EQ(describe(dock), "Tabs[*H[Tabs[*1] Tabs[*2]] 3]");
  EXPECT_EQ(dock.tabs_holding(3), outer);
  EXPECT_EQ(dock.row_of(3), (std::vector<Pane>{3}));  // the split's tab is no pane
  EXPECT_EQ(dock.row_of(1), (std::vector<Pane>{1}));
  EXPECT_FALSE(dock.active_in(outer).has_value());  // its active child is the split
  EXPECT_EQ(dock.active_in(*dock.tabs_holding(2)), 2U);
  EXPECT_FALSE(dock.tabs_holding(7).has_value());
  EXPECT_TRUE(dock.row_of(7).empty());
  // An id that names no tile gives an empty answer, just like a row whose active child is a
  // container.
  EXPECT_FALSE(dock.active_in(TileId{999}).has_value());
  // Focusing 3 moves the outer row's active child from the split to a pane, so active_in now has a
  // pane to return.
  dock.focus_or_add(3);
  EXPECT_EQ(dock.active_in(outer), 3U);
}

TEST(Dock, GatherWalksDepthFirstInChildOrder) {
  PaneDock dock = two_rows();
  Tree& tree = dock.tree;
  const TileId grid = container(tree, Kind::Grid, {tree.insert_pane(5), tree.insert_pane(6)});
  // Puts an empty cell between panes 5 and 6. The walk has to step over it and still find 6.
  tree.tiles().container(grid)->grid()->cells.insert(
      tree.tiles().container(grid)->grid()->cells.begin() + 1, std::nullopt);
  tree.tiles().container(*tree.tiles().root())->append(grid);
  // Starts with an entry of its own to show that gather appends to the list and does not clear it.
  std::vector<Pane> panes{0};
  gather(tree, *tree.tiles().root(), panes);
  EXPECT_EQ(panes, (std::vector<Pane>{0, 1, 2, 3, 4, 5, 6}));
  // An unknown tile adds nothing, so the list keeps its seven entries.
  gather(tree, TileId{999}, panes);
  EXPECT_EQ(panes.size(), 7U);
}

// ---------------------------------------------------------------------------
// Drawing

using test_support::Headless;

// Stands in for the application: it draws small, predictable content and records what the dock
// calls it with, for the tests to compare afterwards.
class TestPanes : public Panes<Pane> {
 public:
  void ui(const Pane& pane, Rect /*area*/) override {
    ImGui::Text("text of %d", static_cast<int>(pane));
  }
  std::string title(const Pane& pane) override { return "Doc " + std::to_string(pane); }
  // Draws a real button so that its edges can be compared with the end of the row and with the
  // region left to the tabs.
  void bar_ui(Rect /*area*/, TileId row, const std::vector<Pane>& panes) override {
    ImGui::Button("+");
    bars.push_back(Bar{row, panes, ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().x});
  }
  // Only takes note of the pane. Taking the tab out of the tree is the dock's own work, as the
  // closing tests confirm.
  void on_close(const Pane& pane) override { closed.push_back(pane); }

  struct Bar {
    TileId row;
    std::vector<Pane> panes;
    float button_start;
    float button_end;
  };
  std::vector<Bar> bars;
  std::vector<Pane> closed;
};

struct Scene {
  Headless gui;
  PaneDock dock;
  TestPanes panes;
  // Two equal columns come out at whole pixels: 801 less a gap of 1 leaves 400 each, so the left
  // one spans 0 to 400 and the right one 401 to 801.
  Rect area{ImVec2(0, 0), ImVec2(801, 600)};

  // Draws before any test body runs, because the tab rectangles that tests click on come from the
  // last frame drawn.
  explicit Scene(PaneDock from) : dock(std::move(from)) { settle(); }

  void draw() {
    // Emptied for each frame, so bars describes the latest frame alone. The list of closed panes
    // is kept and grows over the whole scene.
    panes.bars.clear();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    // Without NoMove, a drag starting on an empty part of the window could move the window itself
    // and shift every rectangle.
    ImGui::Begin(
        "workspace", nullptr,
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    dock.show(panes, area);
    ImGui::End();
  }
  void settle() {
    gui.settle([this] { draw(); });
  }
  // The tab of a pane, or of a container tile, as last drawn.
  Rect tab(TileId tile) const {
    for (const tiles::TabBar& bar : dock.tree.tiles().last_frame().bars) {
      for (const auto& [id, rect] : bar.tabs) {
        if (id == tile) {
          return rect;
        }
      }
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so an empty rectangle
    // is still returned.
    ADD_FAILURE() << "no tab for tile " << tile.value;
    return Rect{};
  }
  // The pane must have a tile, since the result of find is dereferenced unchecked.
  Rect tab_of(Pane pane) const { return tab(*dock.tree.find(pane)); }
  void middle_click(ImVec2 at) {
    // The pointer is moved and a frame drawn before the press, so the tab is already under the
    // pointer when the button goes down.
    gui.move_pointer(at);
    settle();
    gui.pointer_down(test_support::Button::Middle);
    gui.pointer_up(test_support::Button::Middle);
    settle();
  }
  void click_close_button(Pane pane) {
    const Rect rect = tab_of(pane);
    // Steps over the 8 pixel margin at the tab's right end and 6 more into the close button. A tab
    // ending at x = 100 is clicked at x = 86, halfway up.
    const ImVec2 at(rect.max.x - 8 - 6, rect.center().y);
    gui.move_pointer(at);
    settle();
    gui.click(at);
    settle();
  }
};

TEST(DockDrawing, ClosingATabThenAddingPutsItBackIntoItsRow) {
  struct Case {
    const char* name;
    bool middle_click;
  };
  const Case cases[] = {{"middle click on the tab", true}, {"the close button", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(two_rows());
    // Must be read while 3 still has a tab; after the close, tabs_holding could not find the row.
    const TileId right = *scene.dock.tabs_holding(3);
    if (c.middle_click) {
      scene.middle_click(scene.tab_of(3).center());
    } else {
      scene.click_close_button(3);
    }
    EXPECT_EQ(scene.panes.closed, (std::vector<Pane>{3}));
    EXPECT_FALSE(scene.dock.tree.find(3).has_value());
    ASSERT_EQ(scene.dock.homes.size(), 1U);
    EXPECT_EQ(scene.dock.homes[0].row, right);
    // A further layout pass drops the closed tile from its row, so no "?" is left, and 4 has
    // become the active tab.
    scene.settle();
    EXPECT_EQ(describe(scene.dock), "H[Tabs[*1 2] Tabs[*4]]");
    scene.dock.add(3);
    EXPECT_EQ(describe(scene.dock), "H[Tabs[*1 2] Tabs[4 *3]]");
  }
}

TEST(DockDrawing, AClosedTabWhoseRowIsGoneReturnsToAnExistingRow) {
  // The right row holds nothing but 3. Closing that tab leaves the row empty and the split with a
  // single child, so the left row ends up as the root.
  Scene scene(two_rows({3}));
  scene.middle_click(scene.tab_of(3).center());
  scene.settle();  // the layout pass drops the emptied row and its split
  EXPECT_EQ(describe(scene.dock), "Tabs[*1 2]");
  scene.dock.add(3);
  EXPECT_EQ(describe(scene.dock), "Tabs[1 2 *3]");
  // The remembered row no longer exists, so the tab went to the first row instead, and the
  // outdated memory was dropped with it.
  EXPECT_TRUE(scene.dock.homes.empty());
}

TEST(DockDrawing, RowAtPrefersTheSmallerRowOnASharedEdge) {
  Scene scene(nested_rows());
  const TileId outer = *scene.dock.tree.tiles().root();
  const TileId left = *scene.dock.tabs_holding(1);
  const TileId right = *scene.dock.tabs_holding(2);
  // Fixes the geometry that the points below rely on: a tab bar 24 high, then the inner rows side
  // by side down to 600. An ASSERT, because the cases mean nothing with other numbers.
  ASSERT_EQ(scene.dock.tree.tiles().rect(left), (Rect{ImVec2(0, 24), ImVec2(400, 600)}));
  struct Case {
    const char* name;
    ImVec2 point;
    std::optional<TileId> expected;
  };
  const Case cases[] = {
      {"bottom edge shared by the outer and the left row", ImVec2(200, 600), left},
      {"top edge of the right row, the outer row's bar edge", ImVec2(600, 24), right},
      {"inside the left row", ImVec2(100, 100), left},
      {"in the gap between the inner rows", ImVec2(400.5F, 300), outer},
      {"on the outer tab bar", ImVec2(10, 10), outer},
      {"outside every row", ImVec2(900, 10), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scene.dock.row_at(c.point), c.expected) << c.name;
  }
}

TEST(DockDrawing, ContainerTabsHaveNoCloseButton) {
  Scene scene(nested_rows());
  const TileId split =
      scene.dock.tree.tiles().container(*scene.dock.tree.tiles().root())->children().front();
  const Rect container_tab = scene.tab(split);
  const Rect pane_tab = scene.tab_of(3);
  // Both tabs have 8 pixels of margin on each side of the title, 16 together. A pane's tab is 16
  // wider still, to make room for the close button. Widths are rounded up to whole pixels.
  EXPECT_FLOAT_EQ(container_tab.width(), std::ceil(ImGui::CalcTextSize("Horizontal").x + 16));
  EXPECT_FLOAT_EQ(pane_tab.width(), std::ceil(ImGui::CalcTextSize("Doc 3").x + 32));
  EXPECT_NE(scene.gui.drawn_text().find("Horizontal"), std::string::npos);

  // Tries each way a pane's tab can be closed: a middle click on the tab, then a middle and a left
  // click at the spot where a pane's tab has its button.
  scene.middle_click(container_tab.center());
  scene.middle_click(ImVec2(container_tab.max.x - 8 - 6, container_tab.center().y));
  scene.gui.click(ImVec2(container_tab.max.x - 8 - 6, container_tab.center().y));
  scene.settle();
  EXPECT_TRUE(scene.panes.closed.empty());
  EXPECT_TRUE(scene.dock.tree.tiles().contains(split));
  EXPECT_EQ(describe(scene.dock), "Tabs[*H[Tabs[*1] Tabs[*2]] 3]");
}

// The vertices of the last frame drawn in `colour`.
std::vector<ImVec2> vertices_of(const Headless& gui, ImU32 colour) {
  std::vector<ImVec2> found;
  const ImDrawData& data = *gui.draw_data();
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const ImDrawVert& vertex : data.CmdLists[i]->VtxBuffer) {
      // Compares the packed colour with its alpha, so a faded variant of the same colour does not
      // count. Positions are copied out, as ImGui's draw data lasts only until the next frame
      // begins.
      if (vertex.col == colour) {
        found.push_back(vertex.pos);
      }
    }
  }
  return found;
}

// True for an empty list, which is why callers first check that some vertices were found.
bool all_within(const std::vector<ImVec2>& points, Rect rect) {
  return std::all_of(points.begin(), points.end(), [&](ImVec2 p) { return rect.contains(p); });
}

TEST(DockDrawing, TheActiveTabIsTintedAndTitledInTheAccent) {
  for (const accent::Base base : {accent::Base::Dark, accent::Base::Light}) {
    SCOPED_TRACE(base == accent::Base::Dark ? "dark" : "light");
    Scene scene(one_row({1, 2}));
    // The scene has already drawn itself in its constructor, so it must be drawn again before its
    // vertices show this theme.
    accent::set_theme(base);
    scene.settle();
    const Look expected = look(accent::style(base).visuals);
    // Ties the look to the amber tone independently. The vertex checks below search for colours
    // taken from the same look and could not notice a wrong tone.
    EXPECT_EQ(expected.accent, toolkit::to_imu32(accent::accent(accent::Tone::Amber, base, 1)));
    EXPECT_EQ(expected.tinted, toolkit::to_imu32(accent::tinted(accent::Tone::Amber, base, 1)));
    const Rect active = scene.tab_of(1);
    const Rect other = scene.tab_of(2);
    // The fill, its outline and the line joining it to the pane stay on the active tab.
    const auto tint = vertices_of(scene.gui, expected.tinted);
    EXPECT_FALSE(tint.empty());
    // A negative shrink grows the rectangle by 2.5 on each side, which admits the outline and the
    // joint just below the tab.
    EXPECT_TRUE(all_within(tint, active.shrink(-2.5F)));
    // The outermost 2 pixels of the neighbour are left out, since the tint may reach slightly past
    // the active tab's edge.
    EXPECT_TRUE(std::none_of(tint.begin(), tint.end(),
                             [&](ImVec2 p) { return other.shrink(2).contains(p); }));
    const auto accent_title = vertices_of(scene.gui, expected.accent);
    EXPECT_FALSE(accent_title.empty());
    EXPECT_TRUE(all_within(accent_title, active));
    const auto faded = vertices_of(scene.gui, tab_title_colour(expected, true, false));
    EXPECT_FALSE(faded.empty());
    EXPECT_TRUE(all_within(faded, other));
    EXPECT_FALSE(vertices_of(scene.gui, expected.tab_bar).empty());
  }
}

TEST(DockDrawing, TheActiveTabCoversTheLineUnderTheBar) {
  Scene scene(one_row({1, 2}));
  const Look expected = current_look();
  const Rect active = scene.tab_of(1);
  const ImDrawData& data = *scene.gui.draw_data();
  // (draw list, vertex) of the last vertex of each.
  std::pair<int, int> line_drawn{-1, -1};
  std::pair<int, int> joint_drawn{-1, -1};
  // Each match overwrites the one before, so after the loop both pairs hold the last vertex in
  // drawing order, or -1 if none matched.
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const ImDrawList& list = *data.CmdLists[i];
    for (int v = 0; v < list.VtxBuffer.Size; ++v) {
      const ImDrawVert& vertex = list.VtxBuffer[v];
      // The bar is 24 high, so this range of y picks out the line at its foot and leaves other
      // uses of the colour aside.
      if (vertex.col == expected.non_interactive_background.colour && vertex.pos.y > 22 &&
          vertex.pos.y < 25) {
        line_drawn = {i, v};
      }
      // The fill has the same tint as the joint; only the joint reaches below the tab.
      if (vertex.col == expected.tinted && vertex.pos.y > active.max.y) {
        joint_drawn = {i, v};
      }
    }
  }
  // The line runs under every tab, and the active tab's joint is drawn over it.
  ASSERT_GE(line_drawn.first, 0);
  // Vertex numbers can be compared only within one draw list. This also fails when no joint was
  // found, as -1 cannot equal a list number already known to be 0 or more.
  ASSERT_EQ(joint_drawn.first, line_drawn.first);
  EXPECT_GT(joint_drawn.second, line_drawn.second);
  EXPECT_EQ(tab_fill(expected, true, false) >> IM_COL32_A_SHIFT, 0U);  // no fill on other tabs
}

TEST(DockDrawing, TabBarColourFollowsTheTheme) {
  const Look dark = look(accent::reference_style(accent::Base::Dark).visuals);
  EXPECT_EQ(dark.tab_bar, toolkit::to_imu32(toolkit::grey(10)));
  const Look light = look(accent::reference_style(accent::Base::Light).visuals);
  // Grey 248 is about 0.939 in linear light; 0.8 of it encodes back to grey 225.
  EXPECT_EQ(light.tab_bar, toolkit::to_imu32(toolkit::grey(225)));
}

TEST(DockDrawing, RowControlsSitAtTheEndOfTheBarWithTheRowsPanes) {
  Scene scene(two_rows());
  scene.settle();
  ASSERT_EQ(scene.panes.bars.size(), 2U);
  // These refer into the recorded list, which the next draw clears, so no frame may be drawn while
  // they are in use.
  const auto& left = scene.panes.bars[0];
  const auto& right = scene.panes.bars[1];
  EXPECT_EQ(left.panes, (std::vector<Pane>{1, 2}));
  EXPECT_EQ(right.panes, (std::vector<Pane>{3, 4}));
  // Each button ends where its row does: the left row at 400, the right one at the area's edge,
  // 801.
  EXPECT_NEAR(left.button_end, 400, 1);
  EXPECT_NEAR(right.button_end, 801, 1);
  // The tabs scroll in the part of the bar the controls leave.
  const auto& bars = scene.dock.tree.tiles().last_frame().bars;
  ASSERT_EQ(bars.size(), 2U);
  EXPECT_NEAR(bars[1].region.max.x, right.button_start, 0.5F);
  EXPECT_NEAR(bars[0].region.max.x, left.button_start, 0.5F);
}

TEST(DockDrawing, VisiblePanesAndTheDraggedTileAreReported) {
  Scene scene(two_rows());
  // Only the active tab of each row shows its pane, so 2 and 4 are missing here.
  EXPECT_EQ(scene.dock.tree.tiles().visible_panes(),
            (std::vector<TileId>{*scene.dock.tree.find(1), *scene.dock.tree.find(3)}));
  const ImVec2 from = scene.tab_of(2).center();
  scene.gui.move_pointer(from);
  scene.settle();
  // Press and movement are handled in separate frames, so the press lands on the tab of 2 before
  // the pointer leaves it.
  scene.gui.pointer_down();
  scene.settle();
  scene.gui.move_pointer(ImVec2(from.x + 40, from.y + 200));
  scene.settle();
  EXPECT_EQ(scene.dock.tree.tiles().dragged(), scene.dock.tree.find(2));
  scene.gui.move_pointer(ImVec2(790, 300));  // the right edge of the right row's pane
  scene.settle();
  scene.gui.pointer_up();
  scene.settle();
  EXPECT_FALSE(scene.dock.tree.tiles().dragged().has_value());
  // Dropping at the edge splits the pane's place instead of joining its row: the right row becomes
  // a horizontal split of itself and a new row for 2. That split stays nested in the outer one,
  // and the left row is down to 1.
  EXPECT_EQ(describe(scene.dock), "H[Tabs[*1] H[Tabs[*3 4] Tabs[*2]]]");
}

}  // namespace
}  // namespace dockwork::dock
