// The layout pass, tab placement and the geometry of drag and drop: pure
// functions of the tile table, testable without a frame.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "toolkit/tiles.h"

namespace toolkit::tiles {

// Returns a start and size for each share, with the gaps taken off first. For a length of 100, a
// gap of 1 and three equal shares, 98 points are divided; the edges round to 33 and 65, and the
// spans are 0 to 33, 34 to 66 and 67 to 100. Negative shares count as zero, and no shares give no
// spans.
std::vector<std::pair<float, float>> split_span(float start, float length,
                                                const std::vector<float>& shares, float gap) {
  std::vector<std::pair<float, float>> spans;
  if (shares.empty()) {
    return spans;
  }
  const auto count = static_cast<float>(shares.size());
  const float available = std::max(0.0F, length - gap * (count - 1));
  float total = 0;
  for (float share : shares) {
    total += std::max(0.0F, share);
  }
  // Edges fall on whole points from `start`, so neighbours never overlap or
  // leave slivers, and the last child ends exactly at the end.
  float before = 0;
  float edge = start;
  for (std::size_t i = 0; i < shares.size(); ++i) {
    // When the shares add up to nothing, each child gets an equal part, which also avoids dividing
    // by zero.
    const float part = total > 0 ? std::max(0.0F, shares[i]) / total : 1.0F / count;
    before += part;
    // Rounds the running total rather than each part, so rounding errors don't add up. The last
    // edge is set directly for the same reason.
    const float next =
        i + 1 == shares.size() ? start + available : start + std::round(available * before);
    // Edges are kept without gaps; the gaps passed so far are added back only here.
    const float begin = edge + gap * static_cast<float>(i);
    const float end = next + gap * static_cast<float>(i);
    spans.emplace_back(begin, std::max(0.0F, end - begin));
    edge = next;
  }
  return spans;
}

// Tries each column count and keeps the one whose cells come closest to the wanted aspect. Four
// cells in 800 by 600 at 4:3 give 2 columns, since 400 by 300 fits exactly, while one column would
// make cells of 800 by 150.
int grid_columns(std::size_t cells, Rect area, float aspect) {
  if (cells == 0) {
    return 1;
  }
  if (area.width() <= 0 || area.height() <= 0 || aspect <= 0) {
    // Without a usable area or aspect there is nothing to compare, so the grid is made roughly
    // square: 5 cells give 3 columns.
    return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(cells))));
  }
  int best = 1;
  double best_error = INFINITY;
  for (std::size_t columns = 1; columns <= cells; ++columns) {
    const std::size_t rows = (cells + columns - 1) / columns;
    const double cell_aspect =
        (area.width() / static_cast<double>(columns)) / (area.height() / static_cast<double>(rows));
    // The logarithm treats cells twice too wide and twice too tall as equally bad. A plain
    // difference would favour the tall ones.
    const double error = std::abs(std::log(cell_aspect / aspect));
    // The strict comparison keeps the smaller column count on a tie.
    if (error < best_error) {
      best_error = error;
      best = static_cast<int>(columns);
    }
  }
  return best;
}

std::pair<float, float> resize_pair(float first_share, float second_share, float first_size,
                                    float second_size, float wanted_first, float min_size) {
  const float total_size = first_size + second_size;
  const float total_share = first_share + second_share;
  if (total_size <= 0 || total_share <= 0) {
    return {first_share, second_share};
  }
  // Limiting the minimum to half the total keeps the clamp's bounds in order. With 40 points and a
  // minimum of 32, both sides get 20.
  const float least = std::min(min_size, total_size / 2);
  const float first = std::clamp(wanted_first, least, total_size - least);
  const float share = total_share * first / total_size;
  return {share, total_share - share};
}

// ---------------------------------------------------------------------------
// Layout

namespace {

// Shares for `count` tracks: the stored ones, 1 for tracks without one.
std::vector<float> track_shares(const std::vector<float>& stored, std::size_t count) {
  std::vector<float> shares(count, 1.0F);
  std::copy_n(stored.begin(), std::min(count, stored.size()), shares.begin());
  return shares;
}

// Walks the tree from the top and fills a Frame: tile() stores a rectangle and hands containers to
// row(), line() or grid(), which call tile() again for their children. Tiles the walk doesn't
// reach, such as those in hidden tabs, get no rectangle, and the drawing code relies on that.
class Layouter {
 public:
  Layouter(const Tiles& tiles, const LayoutParams& params) : tiles_(tiles), params_(params) {}

  // Moves the frame out, so it is to be called once, after the walk.
  Frame take() { return std::move(frame_); }

  void tile(TileId id, Rect rect, int depth) {
    const Tile* tile = tiles_.get(id);
    // Depth guards against a table that lists a tile inside itself.
    if (tile == nullptr || depth > 256 || frame_.rects.contains(id)) {
      return;
    }
    // Stored before going into the children, so a tile listed twice, or inside itself, is laid out
    // only the first time it is met.
    frame_.rects[id] = rect;
    const auto* container = std::get_if<Container>(tile);
    if (container == nullptr) {
      frame_.visible_panes.push_back(id);
    } else if (const Tabs* tabs = container->tabs()) {
      row(id, *tabs, rect, depth);
    } else if (const Linear* linear = container->linear()) {
      line(id, *linear, rect, depth);
    } else {
      grid(id, *container->grid(), rect, depth);
    }
  }

 private:
  void row(TileId id, const Tabs& tabs, Rect rect, int depth) {
    // The bar can't be taller than the row itself; in a very low row it takes all the height and
    // the content is left with none. Unlike grid_columns, bar_height is called without a test and
    // must be set.
    const float height = std::clamp(params_.bar_height(id, rect.width()), 0.0F, rect.height());
    const Rect bar{rect.min, ImVec2(rect.max.x, rect.min.y + height)};
    const Rect content{ImVec2(rect.min.x, bar.max.y), rect.max};
    frame_.row_bars[id] = bar;
    frame_.row_contents[id] = content;
    std::optional<TileId> shown;
    // The stored active tab counts only if it still exists and is still a child of this row.
    // Otherwise the first existing child is shown; the tiles are const here, so the stored choice
    // isn't changed.
    if (tabs.active && tiles_.contains(*tabs.active) &&
        std::find(tabs.children.begin(), tabs.children.end(), *tabs.active) !=
            tabs.children.end()) {
      shown = tabs.active;
    } else {
      for (TileId child : tabs.children) {
        if (tiles_.contains(child)) {
          shown = child;
          break;
        }
      }
    }
    if (shown) {
      // Only the shown child is laid out. Its siblings stay out of the frame's rectangles and
      // visible panes.
      tile(*shown, content, depth + 1);
    }
  }

  void line(TileId id, const Linear& linear, Rect rect, int depth) {
    std::vector<TileId> children;
    std::vector<float> shares;
    for (TileId child : linear.children) {
      // Missing children take no space. The splitter indices count the remaining ones, and
      // resize() in the drawing code filters in the same way.
      if (tiles_.contains(child)) {
        children.push_back(child);
        shares.push_back(linear.share(child));
      }
    }
    const bool across = linear.direction == Direction::Horizontal;
    const auto spans = across ? split_span(rect.min.x, rect.width(), shares, params_.gap)
                              : split_span(rect.min.y, rect.height(), shares, params_.gap);
    for (std::size_t i = 0; i < children.size(); ++i) {
      tile(children[i], span_rect(rect, spans[i], across), depth + 1);
    }
    add_splitters(id, Track::Children, rect, spans, across);
  }

  void grid(TileId id, const Grid& grid, Rect rect, int depth) {
    std::vector<TileId> children;
    // Empty cells and missing tiles are dropped, so the children close up and fill the grid row by
    // row without holes.
    for (const auto& cell : grid.cells) {
      if (cell && tiles_.contains(*cell)) {
        children.push_back(*cell);
      }
    }
    if (children.empty()) {
      return;
    }
    // At least one column, whatever the callback returns, since the count is a divisor below.
    const auto columns = static_cast<std::size_t>(
        std::max(1, params_.grid_columns ? params_.grid_columns(children.size(), rect) : 1));
    // Division rounded up: 7 children in 3 columns need 3 rows, the last with one child.
    const std::size_t rows = (children.size() + columns - 1) / columns;
    const auto xs = split_span(rect.min.x, rect.width(), track_shares(grid.column_shares, columns),
                               params_.gap);
    const auto ys =
        split_span(rect.min.y, rect.height(), track_shares(grid.row_shares, rows), params_.gap);
    for (std::size_t i = 0; i < children.size(); ++i) {
      const auto& x = xs[i % columns];
      const auto& y = ys[i / columns];
      tile(children[i],
           Rect{ImVec2(x.first, y.first), ImVec2(x.first + x.second, y.first + y.second)},
           depth + 1);
    }
    add_splitters(id, Track::GridColumns, rect, xs, true);
    add_splitters(id, Track::GridRows, rect, ys, false);
  }

  static Rect span_rect(Rect rect, std::pair<float, float> span, bool across) {
    if (across) {
      return Rect{ImVec2(span.first, rect.min.y), ImVec2(span.first + span.second, rect.max.y)};
    }
    return Rect{ImVec2(rect.min.x, span.first), ImVec2(rect.max.x, span.first + span.second)};
  }

  // One splitter for each pair of neighbours, so a single span gives none. Each carries the start
  // and sizes of its neighbours, which lets a drag be turned into shares without another layout.
  void add_splitters(TileId id, Track track, Rect rect,
                     const std::vector<std::pair<float, float>>& spans, bool across) {
    for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
      const float end = spans[i].first + spans[i].second;
      const Rect gap = span_rect(rect, {end, spans[i + 1].first - end}, across);
      frame_.splitters.push_back(Splitter{id, track, i,
                                          across ? Direction::Horizontal : Direction::Vertical, gap,
                                          spans[i].first, spans[i].second, spans[i + 1].second});
    }
  }

  const Tiles& tiles_;
  const LayoutParams& params_;
  Frame frame_;
};

}  // namespace

// Reads the tiles without changing them. Without a root the frame comes back empty.
Frame lay_out(const Tiles& tiles, Rect area, const LayoutParams& params) {
  Layouter layouter(tiles, params);
  if (const auto root = tiles.root()) {
    layouter.tile(*root, area, 0);
  }
  return layouter.take();
}

// ---------------------------------------------------------------------------
// Tab bars

TabPlacement place_tabs(const std::vector<float>& widths, float region_width, int max_lines) {
  TabPlacement placement;
  int line = 0;
  float x = 0;
  for (float width : widths) {
    // The first tab on a line stays there even if it is wider than the region, which prevents
    // empty lines. Once the last line is reached, the rest go on it and may run past the edge, to
    // be reached by scrolling.
    if (x > 0 && x + width > region_width && line + 1 < max_lines) {
      ++line;
      x = 0;
    }
    placement.places.emplace_back(line, x);
    x += width;
  }
  placement.lines = line + 1;
  placement.last_line_width = x;
  return placement;
}

// Moves the offset as little as needed. A tab from 150 to 230 in a region of 200 with no scroll
// gives 30, which brings its right edge into view. A tab wider than the region is aligned by its
// start.
float scroll_into_view(float scroll, float start, float width, float region_width) {
  if (start < scroll || width > region_width) {
    return start;
  }
  if (start + width > scroll + region_width) {
    return start + width - region_width;
  }
  return scroll;
}

float clamp_scroll(float scroll, float content_width, float region_width) {
  // The inner maximum makes the upper bound zero when the tabs all fit, so the offset returns to
  // the start and the bounds stay in order.
  return std::clamp(scroll, 0.0F, std::max(0.0F, content_width - region_width));
}

// ---------------------------------------------------------------------------
// Drag and drop geometry

Side drop_side(Rect area, ImVec2 point) {
  if (area.width() <= 0 || area.height() <= 0) {
    return Side::Center;
  }
  const float x = (point.x - area.min.x) / area.width();
  const float y = (point.y - area.min.y) / area.height();
  const std::pair<float, Side> edges[] = {
      {x, Side::Left}, {1 - x, Side::Right}, {y, Side::Top}, {1 - y, Side::Bottom}};
  const auto nearest =
      std::min_element(std::begin(edges), std::end(edges),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
  return nearest->first > 0.25F ? Side::Center : nearest->second;
}

namespace {

// True when `tile` is `dragged` or lies inside it.
bool within(const Tiles& tiles, TileId tile, TileId dragged) {
  std::optional<TileId> at = tile;
  // Climbs through the parents; the bound ends the walk should the parents form a loop.
  for (int depth = 0; at && depth < 256; ++depth) {
    if (*at == dragged) {
      return true;
    }
    at = tiles.parent_of(*at);
  }
  return false;
}

Rect half(Rect rect, Side side) {
  const ImVec2 c = rect.center();
  switch (side) {
    case Side::Left:
      return Rect{rect.min, ImVec2(c.x, rect.max.y)};
    case Side::Right:
      return Rect{ImVec2(c.x, rect.min.y), rect.max};
    case Side::Top:
      return Rect{rect.min, ImVec2(rect.max.x, c.y)};
    case Side::Bottom:
      return Rect{ImVec2(rect.min.x, c.y), rect.max};
    case Side::Center:
      break;
  }
  return rect;
}

// The fallback covers a tile that has no rectangle in this frame.
Rect rect_or(const std::map<TileId, Rect>& rects, TileId id, Rect fallback) {
  const auto found = rects.find(id);
  return found == rects.end() ? fallback : found->second;
}

std::optional<Drop> drop_on_bar(const Tiles& tiles, const Frame& frame, const TabBar& bar,
                                TileId dragged, ImVec2 point, ImVec2 tab_size) {
  // A row can't be dropped into itself or into anything inside it, as that would cut the branch
  // off from the tree.
  if (within(tiles, bar.row, dragged) || tiles.container(bar.row) == nullptr) {
    return std::nullopt;
  }
  std::vector<Rect> others;
  for (const auto& [tile, rect] : bar.tabs) {
    // The dragged tab is left out of the count because apply_drop detaches it before inserting, so
    // the index refers to the row without it.
    if (tile != dragged) {
      others.push_back(rect);
    }
  }
  const auto before = [&](const Rect& rect) {
    // A tab comes before the point if its line ends above it, or if it starts no lower and its
    // centre is further left. On one line with centres at 30, 90 and 150, a point at 100 gives
    // index 2.
    return rect.max.y <= point.y || (rect.min.y <= point.y && rect.center().x < point.x);
  };
  const auto index = static_cast<std::size_t>(std::count_if(others.begin(), others.end(), before));
  // The preview starts at the region's left edge for a row with no other tabs, at the left edge of
  // the tab that would be pushed along, or after the last tab.
  Rect slot{bar.region.min, ImVec2(bar.region.min.x, bar.region.max.y)};
  if (index < others.size()) {
    slot = Rect{others[index].min, ImVec2(others[index].min.x, others[index].max.y)};
  } else if (!others.empty()) {
    slot = Rect{ImVec2(others.back().max.x, others.back().min.y), others.back().max};
  }
  // Gives the slot the dragged tab's width but cuts it at the region's right edge, so the preview
  // doesn't cover the trailing controls.
  slot.max.x = std::min(slot.min.x + tab_size.x, bar.region.max.x);
  Drop drop;
  drop.action = Drop::Action::IntoTabs;
  drop.target = bar.row;
  drop.index = index;
  drop.preview = slot;
  drop.parent = rect_or(frame.rects, bar.row, bar.bar);
  return drop;
}

std::optional<Drop> drop_on_pane(const Tiles& tiles, const Frame& frame, TileId pane,
                                 TileId dragged, ImVec2 point) {
  const Rect area = frame.rects.at(pane);
  const auto parent = tiles.parent_of(pane);
  const Container* row = parent ? tiles.container(*parent) : nullptr;
  const bool in_row = row != nullptr && row->kind() == Kind::Tabs;
  // A pane shown in a row stands for the whole row: a drop on it joins that row or splits beside
  // it, and doesn't nest a container inside the tab.
  const TileId target = in_row ? *parent : pane;
  if (within(tiles, target, dragged)) {
    return std::nullopt;
  }
  std::vector<TileId> staying = in_row ? row->children() : std::vector<TileId>{pane};
  std::erase(staying, dragged);
  if (staying.empty()) {
    return std::nullopt;  // the row would only trade places with itself
  }
  Drop drop;
  drop.target = target;
  drop.side = drop_side(area, point);
  drop.parent = rect_or(frame.rects, target, area);
  if (drop.side == Side::Center) {
    drop.action = Drop::Action::IntoTabs;
    // The index after the last remaining tab, counted without the dragged one, so the tile goes to
    // the end of the row.
    drop.index = staying.size();
    drop.preview = area;
  } else {
    drop.action = Drop::Action::Split;
    // The split preview halves the target's whole rectangle, including the tab bar if it is a row,
    // though the side was chosen from the pane's area alone.
    drop.preview = half(drop.parent, drop.side);
  }
  return drop;
}

}  // namespace

std::optional<Drop> find_drop(const Tiles& tiles, const Frame& frame, TileId dragged, ImVec2 point,
                              ImVec2 tab_size) {
  if (!tiles.contains(dragged)) {
    return std::nullopt;
  }
  for (const TabBar& bar : frame.bars) {
    // Bars are tried first, and the bar under the point decides alone: if it refuses the drop, the
    // panes aren't tried.
    if (bar.bar.contains(point)) {
      return drop_on_bar(tiles, frame, bar, dragged, point, tab_size);
    }
  }
  for (TileId pane : frame.visible_panes) {
    // The frame was laid out before this pass's edits, so a pane listed in it may be gone from the
    // table by now.
    if (tiles.contains(pane) && frame.rects.at(pane).contains(point)) {
      return drop_on_pane(tiles, frame, pane, dragged, point);
    }
  }
  return std::nullopt;
}

// Carries out what find_drop proposed. The checks are repeated because detaching a tile and then
// putting it inside itself would lose the branch.
void apply_drop(Tiles& tiles, TileId dragged, const Drop& drop) {
  if (!tiles.contains(dragged) || !tiles.contains(drop.target) ||
      within(tiles, drop.target, dragged)) {
    return;
  }
  // Must come before the insertion: the tile then has one place in the tree, and the index,
  // counted without it, is right.
  tiles.detach(dragged);
  if (drop.action == Drop::Action::IntoTabs) {
    TileId row = drop.target;
    const Container* target = tiles.container(row);
    if (target == nullptr || target->kind() != Kind::Tabs) {
      // A tile outside any row gets one, shared with the dragged tile.
      row = tiles.insert_container(Container::make(Kind::Tabs, {}));
      tiles.replace(drop.target, row);
      tiles.container(row)->append(drop.target);
    }
    Tabs& tabs = *tiles.container(row)->tabs();
    // The index is limited to the row's present length, so an insertion past the end becomes an
    // append.
    tabs.children.insert(tabs.children.begin() + static_cast<std::ptrdiff_t>(
                                                     std::min(drop.index, tabs.children.size())),
                         dragged);
  } else {
    const bool across = drop.side == Side::Left || drop.side == Side::Right;
    const bool first = drop.side == Side::Left || drop.side == Side::Top;
    // A lone pane is wrapped in a row of its own, so that it has a tab bar after the split. A
    // container is moved as it is.
    const TileId moved = tiles.is_pane(dragged)
                             ? tiles.insert_container(Container::make(Kind::Tabs, {dragged}))
                             : dragged;
    // The new container takes the target's place before it lists the target,
    // so the target's old parent is the one replaced.
    const TileId split =
        tiles.insert_container(Container::make(across ? Kind::Horizontal : Kind::Vertical, {}));
    tiles.replace(drop.target, split);
    Linear& linear = *tiles.container(split)->linear();
    // The side decides the order: a drop on the left or top puts the moved tile first, one on the
    // right or bottom puts it second.
    linear.children = first ? std::vector{moved, drop.target} : std::vector{drop.target, moved};
  }
  tiles.make_active([&](TileId id, const Tile&) { return id == dragged; });
}

}  // namespace toolkit::tiles
