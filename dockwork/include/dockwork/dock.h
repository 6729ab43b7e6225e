// The dock of tab rows: a window's panes in rows of tabs over the tiled-pane
// component, with a memory of the row each closed or removed pane came from.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dockwork/accent.h"
#include "toolkit/tiles.h"

namespace dockwork::dock {

using toolkit::tiles::Rect;
using toolkit::tiles::TileId;
namespace tiles = toolkit::tiles;

// The pane provider: draws panes and names them, in the dock's drawing pass.
template <class Pane>
class Panes {
 public:
  virtual ~Panes() = default;
  // Draws the pane's content into `area` (a child window covers it).
  virtual void ui(const Pane& pane, Rect area) = 0;
  virtual std::string title(const Pane& pane) = 0;
  // Extra controls at the trailing end of row `row`'s tab bar, drawn from the
  // cursor; `panes` are the row's panes in tab order.
  virtual void bar_ui(Rect area, TileId row, const std::vector<Pane>& panes) = 0;
  // The user closed the pane's tab.
  virtual void on_close(const Pane& pane) = 0;
};

// The container a removed or closed pane was in.
template <class Pane>
struct Home {
  Pane pane;
  TileId row;
};

// The colours and shapes the dock draws with. Everything comes from the
// visuals in force and the Amber accent of their base, computed in `look`.
struct Look {
  bool dark = true;
  ImU32 accent = 0;  // the active tab's title
  ImU32 tinted = 0;  // the active tab's fill
  ImU32 panel_fill = 0;
  ImU32 window_fill = 0;
  ImU32 tab_bar = 0;
  ImU32 non_interactive_foreground = 0;
  tiles::Stroke non_interactive_background;
  tiles::Stroke hovered_foreground;
  tiles::Stroke active_foreground;
  ImU32 active_fill = 0;
  float active_rounding = 0;
  float inactive_expansion = 0;
  float hovered_expansion = 0;
  float active_expansion = 0;
  ImU32 selection_fill = 0;
  float selection_width = 0;
  tiles::Shadow popup_shadow;
  ImVec2 menu_margin;
  float menu_rounding = 0;
};

Look look(const accent::Visuals& visuals);
// The look of the visuals in force in the current context.
Look current_look();

// The title colour of a tab: the accent on a pane's active tab, the accent
// faded towards the panel on its other tabs, plain text on a container's.
ImU32 tab_title_colour(const Look& look, bool is_pane, bool active);
// A pane's active tab is tinted, its other tabs have no fill; a container's
// tab has the panel fill.
ImU32 tab_fill(const Look& look, bool is_pane, bool active);

// The answers every dock gives the tiled-pane component, whatever its pane type.
class AdapterBase : public tiles::Behavior {
 public:
  explicit AdapterBase(Look look) : look_(std::move(look)) {}

  bool is_tab_closable(const tiles::Tiles& tiles, TileId tile) override;
  float tab_width(const tiles::Tiles& tiles, TileId tile) override;
  tiles::TabResponse tab_ui(const tiles::Tiles& tiles, const tiles::TabContext& tab) override;
  // Panes are kept, tiles draggable, the tab bar as high and the cursor over a tab as the
  // component has them.
  float tab_title_spacing() override;
  float close_button_outer_size() override;
  float close_button_inner_margin() override;
  float gap_width() override;
  float min_size() override;
  float ideal_tile_aspect_ratio() override;
  int max_tab_rows() override;
  tiles::SimplificationOptions simplification_options() override;

  ImU32 tab_bar_colour() override;
  tiles::Stroke tab_bar_line() override;
  tiles::Stroke splitter_stroke(tiles::SplitterState state) override;
  tiles::Stroke active_tab_outline() override;
  tiles::Stroke drop_preview_stroke() override;
  ImU32 drop_preview_fill() override;
  float drop_preview_rounding() override;
  ImU32 dragged_overlay_colour() override;
  tiles::FrameLook drag_image_look() override;
  ImU32 tab_background(const tiles::Tiles& tiles, TileId tile,
                       const tiles::TabState& state) override;
  ImU32 tab_text_colour(const tiles::Tiles& tiles, TileId tile,
                        const tiles::TabState& state) override;

 private:
  Look look_;
};

// The behaviour the dock hands the component for one drawing pass: it borrows
// the pane provider and the dock's homes list.
template <class Pane>
class Adapter final : public AdapterBase {
 public:
  Adapter(Panes<Pane>& panes, std::vector<Home<Pane>>& homes, const tiles::Tree<Pane>& tree,
          Look look)
      : AdapterBase(std::move(look)), panes_(panes), homes_(homes), tree_(tree) {}

  tiles::PaneResponse pane_ui(TileId tile, Rect area) override {
    if (const Pane* pane = tree_.pane(tile)) {
      panes_.ui(*pane, area);
    }
    return tiles::PaneResponse::None;
  }

  std::string pane_title(TileId tile) override {
    const Pane* pane = tree_.pane(tile);
    return pane == nullptr ? "MISSING TILE" : panes_.title(*pane);
  }

  void top_bar_right_ui(const tiles::Tiles& tiles, TileId row, Rect area) override {
    std::vector<Pane> row_panes;
    if (const tiles::Container* container = tiles.container(row)) {
      for (TileId child : container->children()) {
        if (const Pane* pane = tree_.pane(child)) {
          row_panes.push_back(*pane);
        }
      }
    }
    panes_.bar_ui(area, row, row_panes);
  }

  // Remembers the row as `remove` does and tells the provider; always agrees.
  bool on_tab_close(tiles::Tiles& tiles, TileId tile) override {
    const Pane* found = tree_.pane(tile);
    if (found == nullptr) {
      return true;
    }
    const Pane pane = *found;
    if (const auto parent = tiles.parent_of(tile)) {
      std::erase_if(homes_, [&](const Home<Pane>& home) { return home.pane == pane; });
      homes_.push_back(Home<Pane>{pane, *parent});
    }
    panes_.on_close(pane);
    return true;
  }

 private:
  Panes<Pane>& panes_;
  std::vector<Home<Pane>>& homes_;
  const tiles::Tree<Pane>& tree_;
};

// Appends every pane under `tile`, depth first in child order; grids skip
// their empty cells and a missing tile adds nothing.
template <class Pane>
void gather(const tiles::Tree<Pane>& tree, TileId tile, std::vector<Pane>& panes, int depth = 0) {
  if (const Pane* pane = tree.pane(tile)) {
    panes.push_back(*pane);
  } else if (const tiles::Container* container = tree.tiles().container(tile);
             container != nullptr && depth < 256) {
    for (TileId child : container->children()) {
      gather(tree, child, panes, depth + 1);
    }
  }
}

// - Panes are found by scanning the tile table for an equal value; a pane has
//   at most one tile while callers keep to `focus_or_add` and `insert_next_to`.
// - No operation fails loudly: a pane without a tile makes `remove`, `shift`
//   and the activation of `focus_or_add` do nothing.
template <class Pane>
class Dock {
 public:
  using Tree = tiles::Tree<Pane>;

  Tree tree;
  // At most one entry per pane; the order carries no meaning.
  std::vector<Home<Pane>> homes;

  explicit Dock(Tree from) : tree(std::move(from)) {}
  static Dock from_tree(Tree from) { return Dock(std::move(from)); }

  // Lays out and draws the tree in `area` of the current window.
  void show(Panes<Pane>& panes, Rect area) {
    Adapter<Pane> adapter(panes, homes, tree, current_look());
    tree.show(adapter, area);
  }

  // A new tab for the pane, in the row it was last removed or closed from
  // when that row still exists, else in the first tab row; made active.
  void add(const Pane& pane) {
    std::optional<TileId> target;
    const auto home = std::find_if(homes.begin(), homes.end(),
                                   [&](const Home<Pane>& entry) { return entry.pane == pane; });
    if (home != homes.end()) {
      const TileId row = home->row;
      *home = std::move(homes.back());
      homes.pop_back();
      if (tiles().container(row) != nullptr) {
        target = row;
      }
    }
    const TileId tile = tree.insert_pane(pane);
    if (!target) {
      target = first_row();
    }
    if (!target) {
      target = tiles().root();
    }
    if (target) {
      if (tiles::Container* container = tiles().container(*target)) {
        container->append(tile);
      }
    }
    activate(tile);
  }

  void focus_or_add(const Pane& pane) {
    if (const auto tile = tree.find(pane)) {
      activate(*tile);
    } else {
      add(pane);
    }
  }

  // Places the new pane's tab right after the existing pane's tab in its row
  // and makes it active; false when the existing pane is in no tab row.
  bool insert_next_to(const Pane& new_pane, const Pane& existing) {
    const auto existing_tile = tree.find(existing);
    const auto row = tabs_holding(existing);
    if (!existing_tile || !row) {
      return false;
    }
    const TileId tile = tree.insert_pane(new_pane);
    tiles::Container* container = tiles().container(*row);
    if (container == nullptr || container->tabs() == nullptr) {
      tree.remove(tile);
      return false;
    }
    std::vector<TileId>& children = container->tabs()->children;
    const auto at = std::find(children.begin(), children.end(), *existing_tile);
    children.insert(at == children.end() ? at : at + 1, tile);
    activate(tile);
    return true;
  }

  // Takes the pane's tile out, remembering the container that held it.
  void remove(const Pane& pane) {
    const auto tile = tree.find(pane);
    if (!tile) {
      return;
    }
    if (const auto parent = tiles().parent_of(*tile)) {
      std::erase_if(homes, [&](const Home<Pane>& home) { return home.pane == pane; });
      homes.push_back(Home<Pane>{pane, *parent});
    }
    tree.remove(*tile);
  }

  // Moves the pane's tab one place right (forward) or left in its row,
  // wrapping around at the ends.
  void shift(const Pane& pane, bool forward) {
    const auto tile = tree.find(pane);
    const auto row = tabs_holding(pane);
    if (!tile || !row) {
      return;
    }
    std::vector<TileId>& children = tiles().container(*row)->tabs()->children;
    const std::size_t n = children.size();
    const auto at = std::find(children.begin(), children.end(), *tile);
    if (n <= 1 || at == children.end()) {
      return;
    }
    const auto i = static_cast<std::size_t>(at - children.begin());
    children.erase(at);
    const std::size_t to = ((forward ? 1 : n - 1) + i) % n;
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(to), *tile);
  }

  // The tab row whose children include the pane's tile.
  std::optional<TileId> tabs_holding(const Pane& pane) const {
    const auto tile = tree.find(pane);
    if (!tile) {
      return std::nullopt;
    }
    const auto parent = tiles().parent_of(*tile);
    if (!parent || tiles().container(*parent)->kind() != tiles::Kind::Tabs) {
      return std::nullopt;
    }
    return parent;
  }

  // The panes of the pane's row in tab order; tabs of containers are skipped.
  std::vector<Pane> row_of(const Pane& pane) const {
    std::vector<Pane> panes;
    if (const auto row = tabs_holding(pane)) {
      for (TileId child : tiles().container(*row)->children()) {
        if (const Pane* value = tree.pane(child)) {
          panes.push_back(*value);
        }
      }
    }
    return panes;
  }

  // The active pane of tab row `row`.
  std::optional<Pane> active_in(TileId row) const {
    const tiles::Container* container = tiles().container(row);
    if (container == nullptr || container->tabs() == nullptr || !container->tabs()->active) {
      return std::nullopt;
    }
    const Pane* pane = tree.pane(*container->tabs()->active);
    return pane == nullptr ? std::nullopt : std::optional<Pane>(*pane);
  }

  // The smallest tab row whose rectangle of the last layout contains `point`
  // (edges included); the first met on equal areas.
  std::optional<TileId> row_at(ImVec2 point) const {
    std::optional<TileId> best;
    float best_area = 0;
    for (const auto& [id, tile] : tiles().all()) {
      const auto* container = std::get_if<tiles::Container>(&tile);
      const auto rect = tiles().rect(id);
      if (container == nullptr || container->kind() != tiles::Kind::Tabs || !rect ||
          !rect->contains(point)) {
        continue;
      }
      const float area = std::max(0.0F, rect->width()) * std::max(0.0F, rect->height());
      if (!best || area < best_area) {
        best = id;
        best_area = area;
      }
    }
    return best;
  }

 private:
  tiles::Tiles& tiles() { return tree.tiles(); }
  const tiles::Tiles& tiles() const { return tree.tiles(); }

  std::optional<TileId> first_row() const {
    for (const auto& [id, tile] : tiles().all()) {
      const auto* container = std::get_if<tiles::Container>(&tile);
      if (container != nullptr && container->kind() == tiles::Kind::Tabs) {
        return id;
      }
    }
    return std::nullopt;
  }

  // Every tab row from the root down to `tile` selects the child on the way.
  void activate(TileId tile) {
    tiles().make_active([tile](TileId id, const tiles::Tile&) { return id == tile; });
  }
};

}  // namespace dockwork::dock
