// Tiled panes: a table of tiles (panes, tab rows, linear containers, grids)
// laid out into rectangles, with splitters, scrolling tab bars and tab drag and drop.
#pragma once

#include <imgui.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace toolkit::tiles {

// A tile's identifier: fresh for every inserted tile, never reused by a table.
struct TileId {
  std::uint64_t value = 0;
  friend auto operator<=>(const TileId&, const TileId&) = default;
};

// A screen rectangle in points.
struct Rect {
  ImVec2 min;
  ImVec2 max;

  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  ImVec2 size() const { return ImVec2(width(), height()); }
  ImVec2 center() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
  // Inclusive on all four edges.
  bool contains(ImVec2 point) const {
    return point.x >= min.x && point.x <= max.x && point.y >= min.y && point.y <= max.y;
  }
  bool intersects(const Rect& other) const {
    return min.x < other.max.x && other.min.x < max.x && min.y < other.max.y && other.min.y < max.y;
  }
  // Negative amounts grow the rectangle.
  Rect shrink(float amount) const {
    return Rect{ImVec2(min.x + amount, min.y + amount), ImVec2(max.x - amount, max.y - amount)};
  }
  friend bool operator==(const Rect& a, const Rect& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
  }
};

// ---------------------------------------------------------------------------
// The tile table

enum class Kind { Tabs, Horizontal, Vertical, Grid };
enum class Direction { Horizontal, Vertical };

// "Tabs", "Horizontal", "Vertical" or "Grid".
std::string_view kind_name(Kind kind);

// A tab row: one child shown at a time under a bar of tabs.
struct Tabs {
  std::vector<TileId> children;
  std::optional<TileId> active;
};

// Children side by side (Horizontal) or stacked (Vertical), sized by shares.
// A child without a share has share 1.
struct Linear {
  Direction direction = Direction::Horizontal;
  std::vector<TileId> children;
  std::map<TileId, float> shares;

  float share(TileId child) const;
};

// Cells filled row by row; the column count comes from the behaviour. Empty
// cells are compacted away by each layout pass.
struct Grid {
  std::vector<std::optional<TileId>> cells;
  std::vector<float> column_shares;
  std::vector<float> row_shares;
};

struct Container {
  std::variant<Tabs, Linear, Grid> layout;

  // A container of `kind` holding `children` in order.
  static Container make(Kind kind, std::vector<TileId> children);

  Kind kind() const;
  // The children in order; empty grid cells are skipped.
  std::vector<TileId> children() const;
  bool has_child(TileId child) const;
  bool empty() const { return children().empty(); }
  // The end of a tab row or linear container, the next free cell of a grid.
  void append(TileId child);
  // Takes `child` out and returns where it was. When a tab row loses its
  // active child, the child that takes its place (or else the one before) becomes active.
  std::optional<std::size_t> remove_child(TileId child);
  // Puts `to` where `from` was, with its share and active mark.
  bool replace_child(TileId from, TileId to);

  Tabs* tabs() { return std::get_if<Tabs>(&layout); }
  const Tabs* tabs() const { return std::get_if<Tabs>(&layout); }
  Linear* linear() { return std::get_if<Linear>(&layout); }
  const Linear* linear() const { return std::get_if<Linear>(&layout); }
  Grid* grid() { return std::get_if<Grid>(&layout); }
  const Grid* grid() const { return std::get_if<Grid>(&layout); }
};

// A pane tile; its value is kept by `Tree`, which knows the pane type.
struct PaneTile {};

using Tile = std::variant<PaneTile, Container>;

// ---------------------------------------------------------------------------
// Layout results

enum class Track { Children, GridColumns, GridRows };

// A handle between two neighbouring children (or grid columns or rows).
struct Splitter {
  TileId container;
  Track track = Track::Children;
  std::size_t index = 0;  // the handle sits between index and index + 1
  // Horizontal: the handle moves along x (a vertical line).
  Direction direction = Direction::Horizontal;
  Rect gap;               // the space between the two neighbours
  float first_start = 0;  // along the axis
  float first_size = 0;
  float second_size = 0;
};

// Where a tab row's tabs went in the last drawing pass.
struct TabBar {
  TileId row;
  Rect bar;                                   // the whole bar, trailing controls included
  Rect region;                                // the part the tabs scroll in
  int lines = 1;                              // rows of tabs
  std::vector<std::pair<TileId, Rect>> tabs;  // after scrolling, hidden ones included
};

struct Frame {
  std::map<TileId, Rect> rects;         // every tile laid out
  std::map<TileId, Rect> row_bars;      // tab rows: their bar
  std::map<TileId, Rect> row_contents;  // tab rows: the area under the bar
  std::vector<TileId> visible_panes;    // in tree order
  std::vector<Splitter> splitters;
  std::vector<TabBar> bars;  // filled while drawing
};

struct LayoutParams {
  float gap = 1;
  // The height of a row's tab bar for a row of the given width.
  std::function<float(TileId row, float width)> bar_height;
  // The column count of a grid with `cells` cells in `area`.
  std::function<int(std::size_t cells, Rect area)> grid_columns;
};

// ---------------------------------------------------------------------------
// Dragging and dropping

enum class Side { Left, Right, Top, Bottom, Center };

// What dropping the dragged tile at a point does.
struct Drop {
  enum class Action {
    // Insert into tab row `target` at `index` (counted without the dragged
    // tile); a `target` outside any row first gets a row of its own.
    IntoTabs,
    Split,  // put `target` and the dragged tile side by side, the latter at `side`
  };
  Action action = Action::IntoTabs;
  TileId target;
  std::size_t index = 0;
  Side side = Side::Center;
  Rect preview;  // where the tile would go
  Rect parent;   // the tile the drop relates to
};

struct Drag {
  TileId tile;
  ImVec2 grab_offset;  // pointer position within the tab at the start
  ImVec2 tab_size;
  std::string title;
};

// Remembered per tab bar between frames.
struct BarMemory {
  float scroll = 0;
  float controls_width = 0;
  std::optional<TileId> shown_active;  // the active tab last scrolled into view
};

class Behavior;

// The tile table with its root, the last layout and the drag in progress.
class Tiles {
 public:
  TileId insert(Tile tile);
  TileId insert_pane() { return insert(PaneTile{}); }
  TileId insert_container(Container container) { return insert(std::move(container)); }

  bool contains(TileId id) const { return table_.contains(id); }
  bool is_pane(TileId id) const;
  const Tile* get(TileId id) const;
  Tile* get(TileId id);
  const Container* container(TileId id) const;
  Container* container(TileId id);
  // Takes the tile out of the table only: its parent lists it until the next
  // layout pass drops the children that no longer exist.
  void remove(TileId id);
  // Every (identifier, tile) pair, in ascending identifier order.
  const std::map<TileId, Tile>& all() const { return table_; }

  std::optional<TileId> root() const { return root_; }
  void set_root(std::optional<TileId> root) { root_ = root; }

  // The container whose children include `id`.
  std::optional<TileId> parent_of(TileId id) const;
  // Makes every tab row on the path from the root to the first tile meeting
  // `predicate` select the child on that path. False when none was found.
  bool make_active(const std::function<bool(TileId, const Tile&)>& predicate);
  // Takes `id` out of its parent without removing it from the table.
  void detach(TileId id);
  // Puts `to` where `from` is: in `from`'s parent, or as the root.
  void replace(TileId from, TileId to);

  // The rectangle `id` received in the last layout pass.
  std::optional<Rect> rect(TileId id) const;
  // Panes laid out in the last pass (a tab row shows its active child only), in tree order.
  const std::vector<TileId>& visible_panes() const { return frame_.visible_panes; }
  // The tile being dragged, if any.
  std::optional<TileId> dragged() const;
  const Frame& last_frame() const { return frame_; }

 private:
  friend void show(Tiles&, Behavior&, Rect, std::string_view);

  std::map<TileId, Tile> table_;
  std::optional<TileId> root_;
  std::uint64_t next_id_ = 1;
  Frame frame_;
  std::optional<Drag> drag_;
  std::map<TileId, BarMemory> bars_;
};

// ---------------------------------------------------------------------------
// Pure passes (no ImGui frame needed)

struct SimplificationOptions {
  bool prune_empty_tabs = true;
  bool prune_empty_containers = true;
  bool prune_single_child_tabs = true;
  bool prune_single_child_containers = true;
  // A pane outside a tab row gets a row of its own.
  bool all_panes_must_have_tabs = false;
  // A linear container inside one of the same direction gives its children to it.
  bool join_nested_linear_containers = true;
};

// Drops children that no longer exist, panes `retain` refuses and every tile
// the root does not reach; a root that no longer exists is cleared.
void collect_garbage(Tiles& tiles, const std::function<bool(TileId)>& retain);
// Simplifies the tree from the root. The root never disappears: an empty tab
// row at the root is kept, and an emptied root becomes one, so that new tabs
// have a place to go.
void simplify(Tiles& tiles, const SimplificationOptions& options);

// Gives every reachable tile a rectangle within `area`; splitters included.
Frame lay_out(const Tiles& tiles, Rect area, const LayoutParams& params);
// Divides `length` from `start` among `shares`, leaving `gap` between
// neighbours: (start, size) per share.
std::vector<std::pair<float, float>> split_span(float start, float length,
                                                const std::vector<float>& shares, float gap);
// The column count whose cells come closest to `aspect` (width / height).
int grid_columns(std::size_t cells, Rect area, float aspect);

// New shares of two neighbours (sizes `first_size` and `second_size`) when the
// first is to become `wanted_first` long; neither goes below `min_size`
// unless the two together are too small for that.
std::pair<float, float> resize_pair(float first_share, float second_share, float first_size,
                                    float second_size, float wanted_first, float min_size);

// Where tabs of `widths` go in a region `region_width` wide with at most
// `max_lines` lines: (line, x from the region's start before scrolling). Tabs
// that do not fit in the lines allowed stay on the last line, which scrolls.
struct TabPlacement {
  std::vector<std::pair<int, float>> places;
  int lines = 1;
  float last_line_width = 0;  // the extent of the scrolling line
};
TabPlacement place_tabs(const std::vector<float>& widths, float region_width, int max_lines);
// The scroll offset that keeps a tab at [start, start + width) within a
// region `region_width` wide, changing `scroll` as little as possible.
float scroll_into_view(float scroll, float start, float width, float region_width);
float clamp_scroll(float scroll, float content_width, float region_width);

// The zone of `area` that `point` lies in: a quarter of the width or height
// along each edge, the rest is the centre.
Side drop_side(Rect area, ImVec2 point);
// What dropping `dragged` at `point` would do, from the last layout and tab bars.
std::optional<Drop> find_drop(const Tiles& tiles, const Frame& frame, TileId dragged, ImVec2 point,
                              ImVec2 tab_size);
// Moves `dragged` as `drop` says and makes it active.
void apply_drop(Tiles& tiles, TileId dragged, const Drop& drop);

// ---------------------------------------------------------------------------
// The behaviour interface

enum class PaneResponse { None, DragStarted };
enum class SplitterState { Idle, Hovered, Dragged };

struct Stroke {
  float width = 0;
  ImU32 colour = 0;
};

struct Shadow {
  ImVec2 offset;
  float blur = 0;
  float spread = 0;
  ImU32 colour = 0;
};

// The look of the floating image that follows the pointer during a drag.
struct FrameLook {
  Stroke stroke;
  Shadow shadow;
  ImVec2 margin;
  float rounding = 0;
  ImU32 fill = 0;
};

struct TabState {
  bool active = false;
  bool dragged = false;  // this tab is being dragged
  bool closable = false;
  bool visible = true;  // within the scrolled region of its bar
};

struct TabContext {
  TileId tile;
  ImGuiID id = 0;  // the tab's item identifier
  Rect rect;
  TabState state;
};

struct TabResponse {
  bool clicked = false;       // select this tab
  bool close = false;         // the user asked to close it
  bool drag_started = false;  // the user started dragging it
};

// The callbacks the component asks while drawing. Defaults take the colours
// of the current ImGui style.
class Behavior {
 public:
  virtual ~Behavior() = default;

  // Draws a pane's content into `area`; the component has opened a child
  // window covering it.
  virtual PaneResponse pane_ui(TileId pane, Rect area) = 0;
  virtual std::string pane_title(TileId pane) = 0;

  // A pane's title, a container's kind name, or "MISSING TILE".
  virtual std::string tab_title(const Tiles& tiles, TileId tile);
  virtual bool is_tab_closable(const Tiles& tiles, TileId tile);
  // Asked before a tab the user closed is taken out of the table; false keeps it.
  virtual bool on_tab_close(Tiles& tiles, TileId tile);
  // Draws controls at the trailing end of a row's tab bar, starting at the
  // cursor; the width they take is measured and kept free of tabs.
  virtual void top_bar_right_ui(const Tiles& tiles, TileId row, Rect area);
  virtual float tab_width(const Tiles& tiles, TileId tile);
  // Draws one tab and reports what the user did with it.
  virtual TabResponse tab_ui(const Tiles& tiles, const TabContext& tab);

  virtual bool retain_pane(TileId pane);
  virtual bool is_tile_draggable(TileId tile);
  // Whether the floating drag image shows the dragged pane's content.
  virtual bool preview_dragged_panes();
  virtual ImGuiMouseCursor tab_hover_cursor();

  virtual float tab_bar_height();
  virtual float tab_title_spacing();
  virtual float close_button_outer_size();
  virtual float close_button_inner_margin();
  virtual float gap_width();
  virtual float min_size();
  virtual float ideal_tile_aspect_ratio();
  virtual int grid_columns(std::size_t cells, Rect area);
  virtual int max_tab_rows();
  virtual SimplificationOptions simplification_options();

  virtual ImU32 tab_bar_colour();
  virtual Stroke tab_bar_line();
  virtual Stroke splitter_stroke(SplitterState state);
  virtual Stroke active_tab_outline();
  virtual Stroke drop_preview_stroke();
  virtual ImU32 drop_preview_fill();
  virtual float drop_preview_rounding();
  virtual ImU32 dragged_overlay_colour();
  virtual FrameLook drag_image_look();
  virtual ImU32 tab_background(const Tiles& tiles, TileId tile, const TabState& state);
  virtual ImU32 tab_text_colour(const Tiles& tiles, TileId tile, const TabState& state);
};

// ---------------------------------------------------------------------------
// Drawing

// Simplifies, lays out and draws the tree in `area` of the current ImGui
// window, handling splitters, tab bars, drag and drop. `id` seeds the
// identifiers of everything drawn.
// - The area counts as used, as by a widget of its size at its corner.
// - A drop happens in the frame the button is released; releasing where no
//   tile takes the tile leaves the tree as it was.
void show(Tiles& tiles, Behavior& behavior, Rect area, std::string_view id);

// What the pointer did with a tab this frame. Call inside the tab's ID scope.
struct TabInteraction {
  bool hovered = false;
  bool clicked = false;         // primary button released on it, not dragged
  bool middle_clicked = false;  // middle button pressed and released on it
  bool drag_started = false;
};
TabInteraction interact_tab(const TabContext& tab, ImGuiMouseCursor hover_cursor);

// A small button (a tab's close button): hovered, held and clicked this frame.
struct ButtonState {
  bool hovered = false;
  bool held = false;
  bool clicked = false;
};
ButtonState small_button(ImGuiID id, Rect rect);

// A line between two points given on pixel edges, as rectangles are (ImGui's
// own lines take pixel centres), so a line of width 1 at y = 10 covers 9.5..10.5.
void draw_line(ImDrawList& list, ImVec2 from, ImVec2 to, Stroke stroke);
// `colour` with each of its four bytes times `factor`, rounded and clamped.
ImU32 multiply(ImU32 colour, float factor);
// Draws a frame in `look` around `rect` (the rectangle inside the margin).
void draw_frame(ImDrawList& list, Rect rect, const FrameLook& look);

// ---------------------------------------------------------------------------
// A tree of panes of type `Pane`: the table of tiles plus the pane values.

template <class Pane>
class Tree {
 public:
  explicit Tree(std::string id) : id_(std::move(id)) {}
  // A container of `kind` at the root holding one pane tile per pane.
  Tree(std::string id, Kind kind, const std::vector<Pane>& panes) : id_(std::move(id)) {
    std::vector<TileId> children;
    for (const Pane& pane : panes) {
      children.push_back(insert_pane(pane));
    }
    tiles_.set_root(tiles_.insert_container(Container::make(kind, std::move(children))));
  }

  const std::string& id() const { return id_; }
  Tiles& tiles() { return tiles_; }
  const Tiles& tiles() const { return tiles_; }

  // A new, unplaced pane tile.
  TileId insert_pane(Pane pane) {
    const TileId tile = tiles_.insert_pane();
    panes_.insert_or_assign(tile, std::move(pane));
    return tile;
  }
  // The value of pane tile `tile`, or nullptr when it is no pane tile.
  const Pane* pane(TileId tile) const {
    const auto found = panes_.find(tile);
    return found == panes_.end() || !tiles_.is_pane(tile) ? nullptr : &found->second;
  }
  // The first pane tile holding a value equal to `pane`, in table order.
  std::optional<TileId> find(const Pane& pane) const {
    for (const auto& [tile, value] : panes_) {
      if (value == pane && tiles_.is_pane(tile)) {
        return tile;
      }
    }
    return std::nullopt;
  }
  void remove(TileId tile) {
    tiles_.remove(tile);
    panes_.erase(tile);
  }

  void show(Behavior& behavior, Rect area) {
    tiles::show(tiles_, behavior, area, id_);
    std::erase_if(panes_, [&](const auto& entry) { return !tiles_.is_pane(entry.first); });
  }

 private:
  std::string id_;
  Tiles tiles_;
  std::map<TileId, Pane> panes_;
};

}  // namespace toolkit::tiles
