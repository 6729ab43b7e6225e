// The tiled-pane component: tree edits, simplification, layout and drop
// geometry as pure functions, and dragging, splitters and tab-bar scrolling
// in a headless ImGui frame.
#include "toolkit/tiles.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "test_support/headless.h"

namespace toolkit::tiles {
namespace {

using PaneTree = Tree<std::string>;

// Building blocks for trees in tests.
TileId row(PaneTree& tree, std::initializer_list<TileId> children) {
  // Inserts the container into the tree's store and hands back its id; nothing hangs it under the
  // root, so a test must pass the id to an outer container or to set_root. The first child starts
  // out active: row(t, {b, c}) prints as "Tabs[*b c]".
  return tree.tiles().insert_container(Container::make(Kind::Tabs, children));
}
TileId horizontal(PaneTree& tree, std::initializer_list<TileId> children) {
  return tree.tiles().insert_container(Container::make(Kind::Horizontal, children));
}
TileId vertical(PaneTree& tree, std::initializer_list<TileId> children) {
  return tree.tiles().insert_container(Container::make(Kind::Vertical, children));
}
TileId grid(PaneTree& tree, std::initializer_list<TileId> children) {
  return tree.tiles().insert_container(Container::make(Kind::Grid, children));
}

// The tree under `id` as text: panes by value, containers as
// "Tabs[...]", "H[...]", "V[...]", "Grid[...]"; a row's active child has a '*'.
std::string describe(const PaneTree& tree, TileId id) {
  // The pane lookup comes first and yields null for a container, so the code below handles
  // containers and ids the store does not know; the latter print as "?" instead of failing.
  if (const std::string* pane = tree.pane(id)) {
    return *pane;
  }
  const Container* container = tree.tiles().container(id);
  if (container == nullptr) {
    return "?";
  }
  // Indexed by the numeric value of the kind, so the order here must match the order of the
  // enumerators in Kind. A new or moved enumerator needs the same change here, or trees print
  // under the wrong name.
  const char* names[] = {"Tabs", "H", "V", "Grid"};
  std::string text = names[static_cast<int>(container->kind())];
  text += "[";
  bool first = true;
  for (TileId child : container->children()) {
    text += first ? "" : " ";
    first = false;
    // tabs() is null for linear and grid containers, so the null check must come before the access
    // to active.
    if (container->tabs() != nullptr && container->tabs()->active == child) {
      text += "*";
    }
    text += describe(tree, child);
  }
  return text + "]";
}

std::string describe(const PaneTree& tree) {
  // A tree without a root prints as "none", which keeps it distinct from an empty root row,
  // printed as "Tabs[]".
  const auto root = tree.tiles().root();
  return root ? describe(tree, *root) : "none";
}

// ---------------------------------------------------------------------------
// Tree edits

TEST(Tiles, RemovingTheActiveTabActivatesTheOneTakingItsPlace) {
  // active and removed are indexes into the panes array below, not tile ids, because ids exist
  // only once each case has built its own tree.
  struct Case {
    const char* name;
    std::size_t active;
    std::size_t removed;
    std::string expected;
  };
  const Case cases[] = {
      {"middle active: the next takes over", 1, 1, "Tabs[a *c]"},
      {"last active: the one before takes over", 2, 2, "Tabs[a *b]"},
      {"another removed: active stays", 0, 2, "Tabs[*a b]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaneTree tree("t");
    const TileId panes[] = {tree.insert_pane("a"), tree.insert_pane("b"), tree.insert_pane("c")};
    const TileId tabs = row(tree, {panes[0], panes[1], panes[2]});
    tree.tiles().set_root(tabs);
    // Has to be set before the removal: a new row starts with its first child active, and the
    // outcome depends on whether the removed child is the active one. With b active and b removed,
    // c moves into b's place and becomes active.
    tree.tiles().container(tabs)->tabs()->active = panes[c.active];
    tree.tiles().container(tabs)->remove_child(panes[c.removed]);
    EXPECT_EQ(describe(tree), c.expected);
  }
}

TEST(Tiles, MakeActiveSelectsEveryRowOnThePath) {
  PaneTree tree("t");
  const TileId a = tree.insert_pane("a");
  const TileId b = tree.insert_pane("b");
  const TileId c = tree.insert_pane("c");
  const TileId inner = row(tree, {b, c});
  // c sits two rows deep, in a tab that is itself inactive, so showing it takes a change in both
  // rows: the outer one must switch from a to the inner row, and the inner one from b to c.
  tree.tiles().set_root(row(tree, {a, inner}));
  EXPECT_EQ(describe(tree), "Tabs[*a Tabs[*b c]]");
  EXPECT_TRUE(tree.tiles().make_active([&](TileId id, const Tile&) { return id == c; }));
  EXPECT_EQ(describe(tree), "Tabs[a *Tabs[b *c]]");
  // A predicate that matches no tile makes the call report false.
  EXPECT_FALSE(tree.tiles().make_active([](TileId, const Tile&) { return false; }));
}

TEST(Tiles, GarbageCollectionDropsMissingChildrenAndUnreachableTiles) {
  PaneTree tree("t");
  const TileId a = tree.insert_pane("a");
  const TileId b = tree.insert_pane("b");
  const TileId refused = tree.insert_pane("refused");
  const TileId stray = tree.insert_pane("stray");
  // Sets up three reasons for a tile to go: b is removed from the store below, refused is turned
  // down by the predicate, and stray was never put under a parent.
  const TileId tabs = row(tree, {a, b, refused});
  tree.tiles().set_root(tabs);
  tree.tiles().remove(b);
  // The predicate answers whether a pane may stay. Returning false for refused drops it from its
  // row and from the store, although the tree still reaches it.
  collect_garbage(tree.tiles(), [&](TileId pane) { return pane != refused; });
  EXPECT_EQ(describe(tree), "Tabs[*a]");
  EXPECT_FALSE(tree.tiles().contains(stray));
  EXPECT_FALSE(tree.tiles().contains(refused));
  // The two tiles left are the row and a.
  EXPECT_EQ(tree.tiles().all().size(), 2U);

  // With the root container gone nothing is reachable any more, so collection clears the root and
  // also drops a, even though the predicate would keep every pane.
  tree.tiles().remove(tabs);
  collect_garbage(tree.tiles(), [](TileId) { return true; });
  EXPECT_FALSE(tree.tiles().root().has_value());
  EXPECT_TRUE(tree.tiles().all().empty());
}

// ---------------------------------------------------------------------------
// Simplification

SimplificationOptions dock_options() {
  // Shared by the simplification and drop tests and by TestBehavior, so pure and drawn trees
  // settle by the same rules. Joining is off, which is why an H directly inside an H survives in
  // the expected texts.
  SimplificationOptions options;
  options.all_panes_must_have_tabs = true;
  options.join_nested_linear_containers = false;
  return options;
}

TEST(Tiles, SimplificationRemovesEmptyRowsAndSingleChildContainers) {
  struct Case {
    const char* name;
    // A function and not a finished tree, since tile ids belong to one tree and each case runs on
    // a fresh one.
    std::function<TileId(PaneTree&)> build;
    SimplificationOptions options;
    std::string expected;
  };
  const auto pane = [](PaneTree& tree, const char* value) { return tree.insert_pane(value); };
  const Case cases[] = {
      {"empty row goes, then the lone row replaces its container",
       [&](PaneTree& t) {
         // Two steps in one pass: the empty row is dropped, which leaves the horizontal container
         // with one child, and that child then takes the container's place at the root.
         return horizontal(t, {row(t, {pane(t, "a")}), row(t, {})});
       },
       dock_options(), "Tabs[*a]"},
      {"single-child row of a container gives way to the container",
       [&](PaneTree& t) {
         // Here the row that wraps the vertical container goes, while the single-tab rows inside
         // it stay, because the options demand a row around each pane.
         return row(t, {vertical(t, {row(t, {pane(t, "a")}), row(t, {pane(t, "b")})})});
       },
       dock_options(), "V[Tabs[*a] Tabs[*b]]"},
      {"empty grid and empty linear container go",
       [&](PaneTree& t) {
         return vertical(
             t, {grid(t, {}), row(t, {pane(t, "a")}), horizontal(t, {}), row(t, {pane(t, "b")})});
       },
       dock_options(), "V[Tabs[*a] Tabs[*b]]"},
      {"a lone pane gets a row of one tab",
       [&](PaneTree& t) {
         // Only a is a bare child, so only a is wrapped; b already has its row and does not get a
         // second one.
         return horizontal(t, {pane(t, "a"), row(t, {pane(t, "b")})});
       },
       dock_options(), "H[Tabs[*a] Tabs[*b]]"},
      {"a pane at the root gets a row", [&](PaneTree& t) { return pane(t, "a"); }, dock_options(),
       "Tabs[*a]"},
      {"without rows required a single-child row gives way to its pane",
       [&](PaneTree& t) {
         // The same kind of single-tab row that dock_options() keeps is unwrapped under the
         // default options.
         return horizontal(t, {row(t, {pane(t, "a")}), row(t, {pane(t, "b")})});
       },
       SimplificationOptions{}, "H[a b]"},
      {"nested same-direction containers stay apart",
       [&](PaneTree& t) {
         return horizontal(t, {horizontal(t, {row(t, {pane(t, "a")}), row(t, {pane(t, "b")})}),
                               row(t, {pane(t, "c")})});
       },
       dock_options(), "H[H[Tabs[*a] Tabs[*b]] Tabs[*c]]"},
      {"nested same-direction containers join when asked",
       [&](PaneTree& t) {
         return horizontal(t, {horizontal(t, {row(t, {pane(t, "a")}), row(t, {pane(t, "b")})}),
                               row(t, {pane(t, "c")})});
       },
       [] {
         // Called on the spot to fill the options field: a copy of dock_options() with the one
         // flag turned on.
         SimplificationOptions options = dock_options();
         options.join_nested_linear_containers = true;
         return options;
       }(),
       "H[Tabs[*a] Tabs[*b] Tabs[*c]]"},
      {"an empty root row stays", [&](PaneTree& t) { return row(t, {}); }, dock_options(),
       "Tabs[]"},
      {"an emptied root becomes an empty row",
       [&](PaneTree& t) {
         // Both rows go, which empties the horizontal container too. The root is not dropped with
         // them but ends as an empty row, so the tree still has a place that can take tabs.
         return horizontal(t, {row(t, {}), row(t, {})});
       },
       dock_options(), "Tabs[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaneTree tree("t");
    tree.tiles().set_root(c.build(tree));
    simplify(tree.tiles(), c.options);
    // Simplification can leave detached tiles in the store. Collecting them before the second run
    // checks that the tree also stays stable once they are gone.
    collect_garbage(tree.tiles(), [](TileId) { return true; });
    EXPECT_EQ(describe(tree), c.expected);
    // Simplifying again changes nothing.
    simplify(tree.tiles(), c.options);
    EXPECT_EQ(describe(tree), c.expected);
  }
}

TEST(Tiles, ReplacingAContainerByItsChildKeepsItsShare) {
  PaneTree tree("t");
  const TileId a = row(tree, {tree.insert_pane("a")});
  const TileId b = row(tree, {tree.insert_pane("b")});
  const TileId single = vertical(tree, {b});
  const TileId root = horizontal(tree, {a, single});
  // Shares are keyed by child id, so when b replaces single the value 3 has to move to b's key.
  // Otherwise the split between the two halves would jump when the tree is simplified.
  tree.tiles().container(root)->linear()->shares = {{a, 1}, {single, 3}};
  tree.tiles().set_root(root);
  simplify(tree.tiles(), dock_options());
  EXPECT_EQ(describe(tree), "H[Tabs[*a] Tabs[*b]]");
  EXPECT_EQ(tree.tiles().container(root)->linear()->share(b), 3);
}

TEST(Tiles, JoinedContainersShareOutTheInnerShare) {
  PaneTree tree("t");
  const TileId a = row(tree, {tree.insert_pane("a")});
  const TileId b = row(tree, {tree.insert_pane("b")});
  const TileId c = row(tree, {tree.insert_pane("c")});
  const TileId inner = horizontal(tree, {a, b});
  // Inside the inner container a and b divide the space 1 to 3; the inner container itself holds 2
  // of the outer 4.
  tree.tiles().container(inner)->linear()->shares = {{a, 1}, {b, 3}};
  const TileId root = horizontal(tree, {inner, c});
  tree.tiles().container(root)->linear()->shares = {{inner, 2}, {c, 2}};
  tree.tiles().set_root(root);
  SimplificationOptions options = dock_options();
  options.join_nested_linear_containers = true;
  simplify(tree.tiles(), options);
  const Linear& joined = *tree.tiles().container(root)->linear();
  EXPECT_EQ(joined.children, (std::vector<TileId>{a, b, c}));
  // The inner share of 2 is divided in the ratio 1 to 3: a gets 2 * 1/4 = 0.5 and b gets 2 * 3/4 =
  // 1.5. Together with c's 2 the total remains 4, so no pane changes size when the containers
  // join.
  EXPECT_FLOAT_EQ(joined.share(a), 0.5F);
  EXPECT_FLOAT_EQ(joined.share(b), 1.5F);
  EXPECT_FLOAT_EQ(joined.share(c), 2.0F);
}

// ---------------------------------------------------------------------------
// Layout

TEST(Tiles, SplitSpanLeavesGapsAndEndsExactly) {
  struct Case {
    float start, length;
    std::vector<float> shares;
    float gap;
    std::vector<std::pair<float, float>> expected;
  };
  // Expected values are pairs of start and length. In the third case two gaps leave 100 of 102;
  // the cuts at 33.3 and 66.7 round to 33 and 67, giving lengths 33, 34 and 33, and the last part
  // ends exactly at 102. Shares that are all zero divide evenly. When the gaps alone exceed the
  // length, the parts get length 0 rather than a negative one.
  const Case cases[] = {
      {0, 801, {1, 1}, 1, {{0, 400}, {401, 400}}},
      {10, 100, {1, 3}, 0, {{10, 25}, {35, 75}}},
      {0, 102, {1, 1, 1}, 1, {{0, 33}, {34, 34}, {69, 33}}},
      {0, 100, {0, 0}, 0, {{0, 50}, {50, 50}}},
      {0, 1, {1, 1, 1}, 1, {{0, 0}, {1, 0}, {2, 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_span(c.start, c.length, c.shares, c.gap), c.expected);
  }
}

TEST(Tiles, GridColumnsComeClosestToTheIdealAspect) {
  struct Case {
    std::size_t cells;
    Rect area;
    int expected;
  };
  // Four cells in 800 by 600 make two columns of 400 by 300, exactly 4:3, and three cells in 1200
  // by 300 reach the same shape with three columns. In 300 by 1200 one column gives 300 by 400,
  // nearer to the ideal than 150 by 600. No cells still give one column, so a caller can divide by
  // the result.
  const Case cases[] = {
      {1, Rect{ImVec2(0, 0), ImVec2(800, 600)}, 1},  {4, Rect{ImVec2(0, 0), ImVec2(800, 600)}, 2},
      {3, Rect{ImVec2(0, 0), ImVec2(1200, 300)}, 3}, {3, Rect{ImVec2(0, 0), ImVec2(300, 1200)}, 1},
      {0, Rect{ImVec2(0, 0), ImVec2(800, 600)}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grid_columns(c.cells, c.area, 4.0F / 3.0F), c.expected) << c.cells;
  }
}

// Layout settings that need no ImGui frame: a gap of one point and the same bar height for every
// row, whatever the arguments of the callback.
LayoutParams params(float bar = 24) {
  LayoutParams p;
  p.gap = 1;
  // Captures bar by value, because the callback is called after this function has returned.
  p.bar_height = [bar](TileId, float) { return bar; };
  p.grid_columns = [](std::size_t cells, Rect area) {
    return grid_columns(cells, area, 4.0F / 3.0F);
  };
  return p;
}

TEST(Tiles, LayoutGivesRowsABarAndShowsTheirActiveChildOnly) {
  PaneTree tree("t");
  const TileId a = tree.insert_pane("a");
  const TileId b = tree.insert_pane("b");
  const TileId c = tree.insert_pane("c");
  const TileId left = row(tree, {a, b});
  const TileId right = row(tree, {c});
  const TileId root = horizontal(tree, {left, right});
  // The shares 1 and 3 divide the 400 points left of 401 after the gap, so the rows are 100 and
  // 300 wide and the right one starts at 101.
  tree.tiles().container(root)->linear()->shares = {{left, 1}, {right, 3}};
  tree.tiles().container(left)->tabs()->active = b;
  tree.tiles().set_root(root);
  const Frame frame = lay_out(tree.tiles(), Rect{ImVec2(0, 0), ImVec2(401, 300)}, params());
  EXPECT_EQ(frame.rects.at(left), (Rect{ImVec2(0, 0), ImVec2(100, 300)}));
  EXPECT_EQ(frame.rects.at(right), (Rect{ImVec2(101, 0), ImVec2(401, 300)}));
  // The bar is cut from the top of the row's own rectangle; the active pane gets the remainder,
  // from 24 down to 300.
  EXPECT_EQ(frame.row_bars.at(left), (Rect{ImVec2(0, 0), ImVec2(100, 24)}));
  EXPECT_EQ(frame.rects.at(b), (Rect{ImVec2(0, 24), ImVec2(100, 300)}));
  // An inactive tab has no rectangle at all, so code that looks one up must be ready for its
  // absence.
  EXPECT_FALSE(frame.rects.contains(a));
  EXPECT_EQ(frame.visible_panes, (std::vector<TileId>{b, c}));
  ASSERT_EQ(frame.splitters.size(), 1U);
  EXPECT_EQ(frame.splitters[0].gap, (Rect{ImVec2(100, 0), ImVec2(101, 300)}));
  // The splitter carries the sizes of both neighbours, 100 and 300, which are the sizes
  // resize_pair works with.
  EXPECT_EQ(frame.splitters[0].first_size, 100);
  EXPECT_EQ(frame.splitters[0].second_size, 300);
}

TEST(Tiles, GridCellsFillRowByRow) {
  PaneTree tree("t");
  std::vector<TileId> panes;
  for (const char* name : {"a", "b", "c"}) {
    panes.push_back(tree.insert_pane(name));
  }
  tree.tiles().set_root(grid(tree, {panes[0], panes[1], panes[2]}));
  const Frame frame = lay_out(tree.tiles(), Rect{ImVec2(0, 0), ImVec2(801, 601)}, params());
  // One gap in each direction leaves 800 by 600 for two columns and two rows, so a cell is 400 by
  // 300. The third pane keeps its column's width instead of stretching over the empty fourth cell.
  EXPECT_EQ(frame.rects.at(panes[0]), (Rect{ImVec2(0, 0), ImVec2(400, 300)}));
  EXPECT_EQ(frame.rects.at(panes[1]), (Rect{ImVec2(401, 0), ImVec2(801, 300)}));
  EXPECT_EQ(frame.rects.at(panes[2]), (Rect{ImVec2(0, 301), ImVec2(400, 601)}));
  EXPECT_EQ(frame.splitters.size(), 2U);  // one between the columns, one between the rows
}

TEST(Tiles, ResizingKeepsBothNeighboursAtTheMinimumSize) {
  struct Case {
    float wanted;
    float expected_first;
  };
  // Two neighbours of 100 and 300 points with shares 1 and 3.
  const Case cases[] = {{200, 200}, {10, 32}, {390, 368}, {100, 100}};
  for (const Case& c : cases) {
    const auto [first, second] = resize_pair(1, 3, 100, 300, c.wanted, 32);
    // The two shares still add up to 4, so the resize takes nothing from other children of the
    // same container. Dividing by 4 and multiplying by 400 turns the share back into points.
    EXPECT_FLOAT_EQ(first + second, 4) << c.wanted;
    EXPECT_FLOAT_EQ(first / 4 * 400, c.expected_first) << c.wanted;
  }
  // Too small for two minimum sizes: they split evenly at most.
  const auto [first, second] = resize_pair(1, 1, 20, 20, 0, 32);
  EXPECT_FLOAT_EQ(first, second);
}

TEST(Tiles, TabsStayOnOneLineUnlessMoreLinesAreAllowed) {
  const std::vector<float> widths{50, 50, 50, 50, 50};
  // With one line allowed the available width of 120 does not limit the tabs: they run on to 250,
  // and the excess is left to scrolling.
  const TabPlacement one = place_tabs(widths, 120, 1);
  EXPECT_EQ(one.lines, 1);
  EXPECT_EQ(one.last_line_width, 250);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    EXPECT_EQ(one.places[i], (std::pair<int, float>(0, 50.0F * static_cast<float>(i))));
  }
  const TabPlacement two = place_tabs(widths, 120, 2);
  EXPECT_EQ(two.lines, 2);
  const std::vector<std::pair<int, float>> expected{{0, 0}, {0, 50}, {1, 0}, {1, 50}, {1, 100}};
  EXPECT_EQ(two.places, expected);
  EXPECT_EQ(two.last_line_width, 150);
}

TEST(Tiles, ScrollingKeepsATabInView) {
  struct Case {
    float scroll, start, width, expected;
  };
  // The view is 100 wide. For the tab from 180 to 220 the smallest scroll that shows its end is
  // 220 - 100 = 120. A tab wider than the view cannot fit, so its start wins over its end.
  const Case cases[] = {
      {0, 50, 40, 0},     // already in view
      {100, 50, 40, 50},  // left of the view
      {0, 180, 40, 120},  // right of the view
      {0, 0, 300, 0},     // wider than the view: its start
  };
  for (const Case& c : cases) {
    EXPECT_EQ(scroll_into_view(c.scroll, c.start, c.width, 100), c.expected);
  }
  // The scroll stays between 0 and content minus view: 300 - 100 = 200 at most. Content of 80 in a
  // view of 100 would give a negative maximum, and the result is 0.
  EXPECT_EQ(clamp_scroll(-5, 300, 100), 0);
  EXPECT_EQ(clamp_scroll(500, 300, 100), 200);
  EXPECT_EQ(clamp_scroll(50, 80, 100), 0);
}

// ---------------------------------------------------------------------------
// Drop geometry

TEST(Tiles, DropZonesAreTheOuterQuartersOfAPane) {
  // Width and height differ so that the zones differ too: the side zones are 100 points deep, the
  // top and bottom ones 50.
  const Rect area{ImVec2(0, 0), ImVec2(400, 200)};
  struct Case {
    ImVec2 point;
    Side expected;
  };
  // Distances are compared as fractions of the size. The point at 120 lies at 0.3 of the width,
  // outside the left quarter. The point (20, 6) is in both the left and the top zone; 6/200 = 0.03
  // is less than 20/400 = 0.05, so the top wins.
  const Case cases[] = {
      {ImVec2(10, 100), Side::Left},    {ImVec2(390, 100), Side::Right},
      {ImVec2(200, 10), Side::Top},     {ImVec2(200, 190), Side::Bottom},
      {ImVec2(200, 100), Side::Center}, {ImVec2(120, 100), Side::Center},
      {ImVec2(20, 6), Side::Top},  // nearer the top edge, relative to the size
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drop_side(area, c.point), c.expected) << c.point.x << "," << c.point.y;
  }
}

// Two rows side by side with the tab bars a drawing pass would record.
struct TwoRows {
  // The members are initialised in the order they are declared, and each one uses those before it:
  // the tree first, then the panes, then the rows that hold them. Keep this order.
  PaneTree tree{"t"};
  TileId a = tree.insert_pane("a");
  TileId b = tree.insert_pane("b");
  TileId c = tree.insert_pane("c");
  TileId left = row(tree, {a, b});
  TileId right = row(tree, {c});
  Frame frame;

  TwoRows() {
    tree.tiles().set_root(horizontal(tree, {left, right}));
    // No shares are set, so the rows split 401 evenly: the left one covers 0 to 200 and the right
    // one 201 to 401. The points in the drop tests depend on these numbers.
    frame = lay_out(tree.tiles(), Rect{ImVec2(0, 0), ImVec2(401, 300)}, params());
    // The tab rectangles are written by hand, 40 points wide each, since no text is measured here.
    // They give find_drop the tab positions to choose an insertion place from.
    frame.bars.push_back(TabBar{
        left,
        frame.row_bars.at(left),
        frame.row_bars.at(left),
        1,
        {{a, Rect{ImVec2(0, 0), ImVec2(40, 24)}}, {b, Rect{ImVec2(40, 0), ImVec2(80, 24)}}}});
    frame.bars.push_back(TabBar{right,
                                frame.row_bars.at(right),
                                frame.row_bars.at(right),
                                1,
                                {{c, Rect{ImVec2(201, 0), ImVec2(241, 24)}}}});
  }
};

TEST(Tiles, DroppingOnATabBarInsertsBetweenTheTabs) {
  struct Case {
    const char* name;
    ImVec2 point;
    std::string expected;
  };
  // The tab of c spans 201 to 241 with its middle at 221: 205 lies before the middle and 300 lies
  // past the tab. In the last case b only changes places with a, so its row keeps both tabs. In
  // all three the dropped tab becomes active.
  const Case cases[] = {
      {"after c", ImVec2(300, 12), "H[Tabs[*a] Tabs[c *b]]"},
      {"before c", ImVec2(205, 12), "H[Tabs[*a] Tabs[*b c]]"},
      {"before a, in its own row", ImVec2(5, 12), "H[Tabs[*b a] Tabs[*c]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh pair of rows for each case, because apply_drop changes the tree.
    TwoRows rows;
    const auto drop = find_drop(rows.tree.tiles(), rows.frame, rows.b, c.point, ImVec2(40, 24));
    ASSERT_TRUE(drop.has_value());
    EXPECT_EQ(drop->action, Drop::Action::IntoTabs);
    apply_drop(rows.tree.tiles(), rows.b, *drop);
    simplify(rows.tree.tiles(), dock_options());
    EXPECT_EQ(describe(rows.tree), c.expected);
  }
}

TEST(Tiles, DroppingOnAPaneEdgeSplitsItsRow) {
  struct Case {
    const char* name;
    ImVec2 point;
    std::string expected;
  };
  // The right row covers 201 to 401, and its pane starts below the bar at 24, so even the top-edge
  // point at 30 is on the pane and not on the tabs. Left and top put b first, right and bottom put
  // it second, and the centre adds it as a tab.
  const Case cases[] = {
      {"right edge", ImVec2(390, 150), "H[Tabs[*a] H[Tabs[*c] Tabs[*b]]]"},
      {"left edge", ImVec2(210, 150), "H[Tabs[*a] H[Tabs[*b] Tabs[*c]]]"},
      {"top edge", ImVec2(300, 30), "H[Tabs[*a] V[Tabs[*b] Tabs[*c]]]"},
      {"bottom edge", ImVec2(300, 290), "H[Tabs[*a] V[Tabs[*c] Tabs[*b]]]"},
      {"centre", ImVec2(300, 150), "H[Tabs[*a] Tabs[c *b]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoRows rows;
    const auto drop = find_drop(rows.tree.tiles(), rows.frame, rows.b, c.point, ImVec2(40, 24));
    ASSERT_TRUE(drop.has_value());
    // The target is the whole row including its bar, not just the pane under the pointer, and this
    // holds for the centre as well as for the edges.
    EXPECT_EQ(drop->parent, rows.frame.rects.at(rows.right));
    apply_drop(rows.tree.tiles(), rows.b, *drop);
    // The description is taken after simplification, so it shows the settled tree that a drawn
    // frame would work with.
    simplify(rows.tree.tiles(), dock_options());
    EXPECT_EQ(describe(rows.tree), c.expected);
  }
}

TEST(Tiles, SplitPreviewIsTheHalfOfTheTargetRowOnThatSide) {
  TwoRows rows;
  const auto drop =
      find_drop(rows.tree.tiles(), rows.frame, rows.b, ImVec2(390, 150), ImVec2(40, 24));
  ASSERT_TRUE(drop.has_value());
  EXPECT_EQ(drop->action, Drop::Action::Split);
  EXPECT_EQ(drop->side, Side::Right);
  // The right half of the row from 201 to 401 starts at 301. The preview begins at y 0 because the
  // new row will have a bar of its own.
  EXPECT_EQ(drop->preview, (Rect{ImVec2(301, 0), ImVec2(401, 300)}));
}

TEST(Tiles, NoDropOntoTheRowADraggedLoneTabLeaves) {
  TwoRows rows;
  // c is alone in its row: its own pane offers no place.
  EXPECT_FALSE(find_drop(rows.tree.tiles(), rows.frame, rows.c, ImVec2(390, 150), ImVec2(40, 24)));
  // Outside every tile: nothing.
  EXPECT_FALSE(find_drop(rows.tree.tiles(), rows.frame, rows.b, ImVec2(500, 150), ImVec2(40, 24)));
  // b shares its row with a: splitting it off its own row is a move.
  const auto drop =
      find_drop(rows.tree.tiles(), rows.frame, rows.b, ImVec2(10, 150), ImVec2(40, 24));
  // The point at 10 is in the left quarter of b's own row. Since a stays behind, the split has two
  // sides and the drop is allowed, unlike for c above.
  ASSERT_TRUE(drop.has_value());
  apply_drop(rows.tree.tiles(), rows.b, *drop);
  simplify(rows.tree.tiles(), dock_options());
  EXPECT_EQ(describe(rows.tree), "H[H[Tabs[*b] Tabs[*a]] Tabs[*c]]");
}

// ---------------------------------------------------------------------------
// Drawing and dragging in a headless frame

using test_support::Headless;

// A pane provider for tests: panes are their titles; the content is the title as text.
class TestBehavior : public Behavior {
 public:
  // Keeps a reference only, so the tree must outlive the behaviour.
  explicit TestBehavior(PaneTree& tree) : tree_(tree) {}

  PaneResponse pane_ui(TileId pane, Rect /*area*/) override {
    // Records the panes in the order they are drawn. Whoever draws must clear the list at the
    // start of each frame, or the entries of several frames pile up.
    shown.push_back(*tree_.pane(pane));
    ImGui::TextUnformatted(("content " + shown.back()).c_str());
    return PaneResponse::None;
  }
  std::string pane_title(TileId pane) override {
    // Tolerates an id without a pane, where pane_ui above dereferences its lookup without a check
    // and so must be called for existing panes only.
    const std::string* value = tree_.pane(pane);
    return value == nullptr ? "?" : *value;
  }
  SimplificationOptions simplification_options() override { return dock_options(); }
  bool is_tab_closable(const Tiles& tiles, TileId tile) override {
    // Containers are never closable, only panes, and those only after a test has set the flag.
    return closable && tiles.is_pane(tile);
  }

  std::vector<std::string> shown;
  bool closable = false;

 private:
  PaneTree& tree_;
};

// A tree drawn into `area` of a window covering the display, every frame.
struct Scene {
  // Declared first, so it is set up before the other members and torn down after them. The tree
  // likewise has to come before the behaviour, which is built with a reference to it.
  Headless gui;
  PaneTree tree{"scene"};
  TestBehavior behavior{tree};
  // 801 wide so that one gap of a point leaves two equal halves of 400.
  Rect area{ImVec2(0, 0), ImVec2(801, 600)};

  void draw() {
    behavior.shown.clear();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    // NoMove matters for the drag tests: ImGui otherwise moves a window when its empty area is
    // dragged, and the tiles would travel with the pointer. Without decoration there is no title
    // bar to cover the tabs at the top.
    ImGui::Begin("host", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    tree.show(behavior, area);
    ImGui::End();
  }
  void settle() {
    gui.settle([this] { draw(); });
  }
  Rect tab(TileId tile) const {
    // Reads what the last drawn frame recorded, so a scene must have been drawn since the latest
    // change for the position to be current. An unknown tile marks the test as failed but lets it
    // run on with an empty rectangle.
    for (const TabBar& bar : tree.tiles().last_frame().bars) {
      for (const auto& [id, rect] : bar.tabs) {
        if (id == tile) {
          return rect;
        }
      }
    }
    ADD_FAILURE() << "no tab for tile " << tile.value;
    return Rect{};
  }
  // Returns a reference into the last frame, so read it before drawing again. There is no bar to
  // refer to when the search finds none, hence the exception instead of a recorded failure as in
  // tab().
  const TabBar& bar(TileId row_id) const {
    for (const TabBar& bar : tree.tiles().last_frame().bars) {
      if (bar.row == row_id) {
        return bar;
      }
    }
    throw std::runtime_error("no bar");
  }
  // Presses on `from`, moves in two steps to `to` and, unless told otherwise, releases there.
  void drag(ImVec2 from, ImVec2 to, bool release = true) {
    // Every input change is followed by drawn frames, so that hovering, pressing and moving arrive
    // one after another as they would from a user. Without the release the button stays down, and
    // the caller has to let go itself.
    gui.move_pointer(from);
    settle();
    gui.pointer_down();
    settle();
    gui.move_pointer(ImVec2((from.x + to.x) / 2, (from.y + to.y) / 2));
    settle();
    gui.move_pointer(to);
    settle();
    if (release) {
      gui.pointer_up();
      settle();
    }
  }
};

// Two rows side by side: [a b] and [c].
struct TwoRowScene : Scene {
  TileId a = tree.insert_pane("a");
  TileId b = tree.insert_pane("b");
  TileId c = tree.insert_pane("c");
  TileId left = row(tree, {a, b});
  TileId right = row(tree, {c});

  TwoRowScene() {
    tree.tiles().set_root(horizontal(tree, {left, right}));
    // Drawing once here fills the last frame, so that tests can ask for tab positions straight
    // away.
    settle();
  }
};

TEST(TilesDrawing, ShowsEachRowsActivePaneUnderItsTabs) {
  TwoRowScene scene;
  EXPECT_EQ(scene.behavior.shown, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(scene.tree.tiles().visible_panes(), (std::vector<TileId>{scene.a, scene.c}));
  const std::string text = scene.gui.drawn_text();
  EXPECT_NE(text.find("content a"), std::string::npos) << text;
  EXPECT_EQ(text.find("content b"), std::string::npos) << text;
  // a's tab ends where b's begins, with up to a point of tolerance.
  EXPECT_LT(scene.tab(scene.a).max.x, scene.tab(scene.b).min.x + 1);
}

TEST(TilesDrawing, ClickingATabMakesItActive) {
  TwoRowScene scene;
  scene.gui.click(scene.tab(scene.b).center());
  scene.settle();
  scene.settle();
  EXPECT_EQ(describe(scene.tree), "H[Tabs[a *b] Tabs[*c]]");
  EXPECT_EQ(scene.behavior.shown, (std::vector<std::string>{"b", "c"}));
}

TEST(TilesDrawing, DraggingATabOntoAnotherRowMovesIt) {
  TwoRowScene scene;
  const Rect c_tab = scene.tab(scene.c);
  // The target is in the free part of the right bar, 30 points past c's tab, which means insertion
  // after c. The button stays down so that the state during the drag can be checked.
  scene.drag(scene.tab(scene.b).center(), ImVec2(c_tab.max.x + 30, c_tab.center().y), false);
  EXPECT_EQ(scene.tree.tiles().dragged(), scene.b);
  EXPECT_EQ(describe(scene.tree), "H[Tabs[*a b] Tabs[*c]]");  // nothing moves before the drop
  scene.gui.pointer_up();
  scene.settle();
  EXPECT_FALSE(scene.tree.tiles().dragged().has_value());
  EXPECT_EQ(describe(scene.tree), "H[Tabs[*a] Tabs[c *b]]");
  scene.settle();
  EXPECT_EQ(scene.behavior.shown, (std::vector<std::string>{"a", "b"}));
}

TEST(TilesDrawing, DraggingTheLastTabOfARowAwayRemovesTheRow) {
  TwoRowScene scene;
  const Rect b_tab = scene.tab(scene.b);
  scene.drag(scene.tab(scene.c).center(), ImVec2(b_tab.max.x + 30, b_tab.center().y));
  scene.settle();
  // The right row is left empty and goes; the horizontal container then has a single child, which
  // takes its place. What remains is one row at the root.
  EXPECT_EQ(describe(scene.tree), "Tabs[a b *c]");
}

TEST(TilesDrawing, DraggingATabWithinItsBarReorders) {
  Scene scene;
  const TileId a = scene.tree.insert_pane("a");
  const TileId b = scene.tree.insert_pane("b");
  const TileId c = scene.tree.insert_pane("c");
  scene.tree.tiles().set_root(row(scene.tree, {a, b, c}));
  scene.settle();
  const Rect c_tab = scene.tab(c);
  // Two points before the end of c's tab is past its middle, so a goes behind c, the last place in
  // the row.
  scene.drag(scene.tab(a).center(), ImVec2(c_tab.max.x - 2, c_tab.center().y));
  EXPECT_EQ(describe(scene.tree), "Tabs[b c *a]");
}

TEST(TilesDrawing, DraggingATabOntoAPaneEdgeSplitsThePane) {
  struct Case {
    const char* name;
    ImVec2 to;
    std::string expected;
  };
  // The row fills the whole area of 801 by 600 and the targets are 10 or 11 points from its edges.
  // b is split off the row it shares with a, so both a row for a and a new one for b result.
  const Case cases[] = {
      {"right", ImVec2(790, 300), "H[Tabs[*a] Tabs[*b]]"},
      {"bottom", ImVec2(400, 590), "V[Tabs[*a] Tabs[*b]]"},
      {"left", ImVec2(10, 300), "H[Tabs[*b] Tabs[*a]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    const TileId a = scene.tree.insert_pane("a");
    const TileId b = scene.tree.insert_pane("b");
    scene.tree.tiles().set_root(row(scene.tree, {a, b}));
    scene.settle();
    scene.drag(scene.tab(b).center(), c.to);
    EXPECT_EQ(describe(scene.tree), c.expected);
    scene.settle();
    // Before the drop one of the two panes was hidden behind the other's tab; after the split both
    // are drawn.
    EXPECT_EQ(scene.behavior.shown.size(), 2U);
  }
}

TEST(TilesDrawing, DragPreviewOutlinesTheTargetAndFillsWhereTheTabWouldGo) {
  Scene scene;
  const TileId a = scene.tree.insert_pane("a");
  const TileId b = scene.tree.insert_pane("b");
  scene.tree.tiles().set_root(row(scene.tree, {a, b}));
  scene.settle();
  scene.drag(scene.tab(b).center(), ImVec2(790, 300), false);
  // The floating image carries the tab's title; the fill of the preview is drawn.
  const ImU32 fill = scene.behavior.drop_preview_fill();
  bool preview_drawn = false;
  const ImDrawData& data = *scene.gui.draw_data();
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const ImDrawVert& vertex : data.CmdLists[i]->VtxBuffer) {
      // The preview covers the right half of an area 801 wide, so a vertex counts only if it has
      // the fill colour and lies at 400 or beyond. One match in any draw list is enough.
      preview_drawn = preview_drawn || (vertex.col == fill && vertex.pos.x >= 400);
    }
  }
  EXPECT_TRUE(preview_drawn);
  scene.gui.pointer_up();
  scene.settle();
}

TEST(TilesDrawing, TheDragImageShowsTheTitleOrThePaneItself) {
  struct Case {
    const char* name;
    bool preview_panes;
    const char* expected;
  };
  const Case cases[] = {{"title only", false, "b"}, {"pane content", true, "content b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag is a member, so one class serves both cases.
    struct Previewing : TestBehavior {
      using TestBehavior::TestBehavior;
      bool preview_dragged_panes() override { return preview; }
      bool preview = false;
    };
    Scene scene;
    Previewing previewing(scene.tree);
    previewing.preview = c.preview_panes;
    const TileId a = scene.tree.insert_pane("a");
    const TileId b = scene.tree.insert_pane("b");
    scene.tree.tiles().set_root(row(scene.tree, {a, b}));
    // Does the work of Scene::draw, which is tied to the scene's own behaviour, with the
    // previewing one instead. scene.tab() still works, since it reads the frame stored in the
    // tree.
    const auto draw = [&] {
      previewing.shown.clear();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
      scene.tree.show(previewing, scene.area);
      ImGui::End();
    };
    scene.gui.settle(draw);
    scene.gui.move_pointer(scene.tab(b).center());
    scene.gui.settle(draw);
    scene.gui.pointer_down();
    scene.gui.settle(draw);
    scene.gui.move_pointer(ImVec2(400, 300));
    scene.gui.settle(draw);
    scene.gui.frame(draw);  // a new floating window shows from its second frame
    ASSERT_EQ(scene.tree.tiles().dragged(), b);
    // Pane a is the one laid out; b shows up only in the drag image, if at all.
    EXPECT_EQ(previewing.shown.front(), "a");
    // With content in the drag image b is drawn as a second pane after a; with the title only,
    // pane_ui is not called for b at all.
    EXPECT_EQ(previewing.shown.size(), c.preview_panes ? 2U : 1U);
    const std::string text = scene.gui.drawn_text();
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    EXPECT_EQ(text.find("content b") != std::string::npos, c.preview_panes) << text;
    scene.gui.pointer_up();
    scene.gui.settle(draw);
  }
}

TEST(TilesDrawing, ReleasingOutsideEveryTileChangesNothing) {
  TwoRowScene scene;
  // The release point is outside the area of 801 by 600. The press on b's tab must not leave b
  // active either: the expected tree still has a selected.
  scene.drag(scene.tab(scene.b).center(), ImVec2(1000, 700));
  EXPECT_EQ(describe(scene.tree), "H[Tabs[*a b] Tabs[*c]]");
  EXPECT_FALSE(scene.tree.tiles().dragged().has_value());
}

TEST(TilesDrawing, DraggingASplitterChangesTheShares) {
  struct Case {
    const char* name;
    float to;
    float expected_left;
  };
  const Case cases[] = {
      {"to the left", 200, 200},
      {"to the right", 600, 600},
      {"not below the minimum size", 3, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoRowScene scene;
    // Guards the starting point: the splitter has to be the one-point gap between 400 and 401 for
    // the drag below to catch it.
    ASSERT_EQ(scene.tree.tiles().rect(scene.left)->width(), 400);
    // Grabs the middle of the gap and aims half a point past the target too, so the pointer
    // travels by exactly the wanted change in width.
    scene.drag(ImVec2(400.5F, 300), ImVec2(c.to + 0.5F, 300));
    scene.settle();
    EXPECT_NEAR(scene.tree.tiles().rect(scene.left)->width(), c.expected_left, 1);
    // What one row gains the other loses: the two widths keep adding up to 800, also when the
    // minimum of 32 stops the drag.
    EXPECT_NEAR(scene.tree.tiles().rect(scene.right)->width(), 800 - c.expected_left, 1);
  }
}

TEST(TilesDrawing, AnOverfullTabBarScrollsWithTheWheelAndNeverWraps) {
  Scene scene;
  scene.area = Rect{ImVec2(0, 0), ImVec2(300, 200)};
  std::vector<TileId> panes;
  const TileId tabs = scene.tree.tiles().insert_container(Container::make(Kind::Tabs, {}));
  for (int i = 0; i < 12; ++i) {
    panes.push_back(scene.tree.insert_pane("Tab " + std::to_string(i)));
    scene.tree.tiles().container(tabs)->append(panes.back());
  }
  scene.tree.tiles().container(tabs)->tabs()->active = panes.front();
  scene.tree.tiles().set_root(tabs);
  scene.settle();
  const TabBar& before = scene.bar(tabs);
  EXPECT_EQ(before.lines, 1);
  EXPECT_EQ(before.bar.height(), 24);
  EXPECT_EQ(scene.tab(panes.front()).min.x, 0);
  const float last_end = scene.tab(panes.back()).max.x;
  // Confirms that the tabs really are wider than the bar; otherwise there would be nothing to
  // scroll.
  EXPECT_GT(last_end, 300);
  for (TileId pane : panes) {
    EXPECT_EQ(scene.tab(pane).min.y, 0);
  }

  scene.gui.move_pointer(ImVec2(150, 12));
  scene.gui.wheel(-1);
  scene.settle();
  scene.settle();
  // One step of the wheel moves the tabs by 40 points. The first and the last tab shift by the
  // same amount, so the bar scrolls as a whole.
  EXPECT_EQ(scene.tab(panes.front()).min.x, -40);
  EXPECT_EQ(scene.tab(panes.back()).max.x, last_end - 40);
  EXPECT_EQ(scene.bar(tabs).bar.height(), 24);

  scene.gui.wheel(-100);  // far past the end: the last tab ends at the bar's end
  scene.settle();
  scene.settle();
  EXPECT_EQ(scene.tab(panes.back()).max.x, 300);
  // As far past the start: the scroll stops at 0, with the first tab back at the left edge.
  scene.gui.wheel(100);
  scene.settle();
  scene.settle();
  EXPECT_EQ(scene.tab(panes.front()).min.x, 0);

  // The wheel over a pane leaves the bar alone.
  scene.gui.move_pointer(ImVec2(150, 100));
  scene.gui.wheel(-1);
  scene.settle();
  scene.settle();
  EXPECT_EQ(scene.tab(panes.front()).min.x, 0);
}

TEST(TilesDrawing, ATabMadeActiveIsScrolledIntoView) {
  Scene scene;
  scene.area = Rect{ImVec2(0, 0), ImVec2(300, 200)};
  const TileId tabs = scene.tree.tiles().insert_container(Container::make(Kind::Tabs, {}));
  std::vector<TileId> panes;
  for (int i = 0; i < 12; ++i) {
    panes.push_back(scene.tree.insert_pane("Tab " + std::to_string(i)));
    scene.tree.tiles().container(tabs)->append(panes.back());
  }
  scene.tree.tiles().set_root(tabs);
  scene.settle();
  scene.tree.tiles().make_active([&](TileId id, const Tile&) { return id == panes.back(); });
  scene.settle();
  scene.settle();
  // Scrolls just far enough: the last tab's end meets the end of the bar at 300, as
  // scroll_into_view does for a tab to the right of the view.
  EXPECT_EQ(scene.tab(panes.back()).max.x, 300);
}

TEST(TilesDrawing, MoreLinesOfTabsWhenTheBehaviourAllowsThem) {
  struct Wrapping : TestBehavior {
    using TestBehavior::TestBehavior;
    int max_tab_rows() override { return 3; }
  };
  Scene scene;
  Wrapping wrapping(scene.tree);
  scene.area = Rect{ImVec2(0, 0), ImVec2(300, 200)};
  const TileId tabs = scene.tree.tiles().insert_container(Container::make(Kind::Tabs, {}));
  for (int i = 0; i < 20; ++i) {
    scene.tree.tiles().container(tabs)->append(scene.tree.insert_pane("Tab " + std::to_string(i)));
  }
  scene.tree.tiles().set_root(tabs);
  const auto draw = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration);
    scene.tree.show(wrapping, scene.area);
    ImGui::End();
  };
  scene.gui.frame(draw);
  scene.gui.frame(draw);
  EXPECT_EQ(scene.bar(tabs).lines, 3);
  // Three lines of 24 points each. The bar's height follows the number of lines, so the pane below
  // gets that much less.
  EXPECT_EQ(scene.bar(tabs).bar.height(), 72);
}

TEST(TilesDrawing, MiddleClickClosesAClosableTab) {
  TwoRowScene scene;
  scene.behavior.closable = true;
  // The tabs must be drawn again after the flag changes, before their positions are read, because
  // a close button changes what a tab contains.
  scene.settle();
  const ImVec2 b_tab = scene.tab(scene.b).center();
  scene.gui.move_pointer(ImVec2(b_tab.x - 10, b_tab.y));  // on the tab, off its close button
  scene.settle();
  scene.gui.pointer_down(test_support::Button::Middle);
  scene.gui.pointer_up(test_support::Button::Middle);
  scene.settle();
  EXPECT_FALSE(scene.tree.tiles().contains(scene.b));
  scene.settle();
  // With b gone its row keeps a alone, and the row itself stays, since the options demand one
  // around each pane.
  EXPECT_EQ(describe(scene.tree), "H[Tabs[*a] Tabs[*c]]");
}

TEST(TilesDrawing, TheCloseButtonClosesItsTab) {
  TwoRowScene scene;
  scene.behavior.closable = true;
  scene.settle();
  const Rect tab = scene.tab(scene.a);
  // Aims 14 points left of the tab's right edge, at mid-height. The point is measured from the
  // right edge, so it does not depend on the width of the title.
  const ImVec2 close(tab.max.x - 8 - 6, tab.center().y);
  scene.gui.move_pointer(close);
  scene.settle();
  scene.gui.click(close);
  scene.settle();
  scene.settle();
  // The closed tab was the active one, so b, which moves into its place, becomes active.
  EXPECT_EQ(describe(scene.tree), "H[Tabs[*b] Tabs[*c]]");
}

}  // namespace
}  // namespace toolkit::tiles
