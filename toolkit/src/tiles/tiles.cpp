// The tile table, container edits, garbage collection and simplification.
#include "toolkit/tiles.h"

#include <algorithm>
#include <cassert>
#include <set>

namespace toolkit::tiles {

std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::Tabs:
      return "Tabs";
    case Kind::Horizontal:
      return "Horizontal";
    case Kind::Vertical:
      return "Vertical";
    case Kind::Grid:
      return "Grid";
  }
  // Reached only by a value outside the enumerators. The switch has no default branch, so a
  // compiler can warn about a kind that is not handled.
  return "Tabs";
}

// A child without an entry weighs 1, so shares only has to hold the children that differ from
// that.
float Linear::share(TileId child) const {
  const auto found = shares.find(child);
  return found == shares.end() ? 1.0F : found->second;
}

// ---------------------------------------------------------------------------
// Container

Container Container::make(Kind kind, std::vector<TileId> children) {
  switch (kind) {
    case Kind::Tabs: {
      Tabs tabs;
      // A new tab row shows its first child; without children no tab is chosen.
      if (!children.empty()) {
        tabs.active = children.front();
      }
      tabs.children = std::move(children);
      return Container{std::move(tabs)};
    }
    case Kind::Horizontal:
    // Rows and columns are the same type and differ only in direction, which kind() reads back.
    case Kind::Vertical: {
      Linear linear;
      linear.direction = kind == Kind::Horizontal ? Direction::Horizontal : Direction::Vertical;
      linear.children = std::move(children);
      return Container{std::move(linear)};
    }
    case Kind::Grid: {
      Grid grid;
      for (TileId child : children) {
        grid.cells.emplace_back(child);
      }
      return Container{std::move(grid)};
    }
  }
  return Container{Tabs{}};
}

Kind Container::kind() const {
  if (tabs() != nullptr) {
    return Kind::Tabs;
  }
  if (const Linear* l = linear()) {
    return l->direction == Direction::Horizontal ? Kind::Horizontal : Kind::Vertical;
  }
  // A container that is neither tabs nor linear is taken to be a grid; children() and the editing
  // methods dereference grid() on the same assumption.
  return Kind::Grid;
}

// Returns a copy, which lets collect_from and simplify_container edit the container while they
// loop over the result. Empty grid cells are skipped, so an index into this list can differ from
// the cell's index.
std::vector<TileId> Container::children() const {
  if (const Tabs* t = tabs()) {
    return t->children;
  }
  if (const Linear* l = linear()) {
    return l->children;
  }
  std::vector<TileId> filled;
  for (const auto& cell : grid()->cells) {
    if (cell) {
      filled.push_back(*cell);
    }
  }
  return filled;
}

bool Container::has_child(TileId child) const {
  const std::vector<TileId> all = children();
  return std::find(all.begin(), all.end(), child) != all.end();
}

void Container::append(TileId child) {
  if (Tabs* t = tabs()) {
    t->children.push_back(child);
  } else if (Linear* l = linear()) {
    l->children.push_back(child);
  } else {
    auto& cells = grid()->cells;
    // The first empty cell is filled before the grid grows: adding C to A, empty, B gives A, C, B.
    const auto free = std::find(cells.begin(), cells.end(), std::nullopt);
    if (free == cells.end()) {
      cells.emplace_back(child);
    } else {
      *free = child;
    }
  }
}

// Returns where the child was, or nothing if it is not listed. For a grid this is the index of the
// cell, counting empty ones. Only the link goes; the tile itself stays in the table.
std::optional<std::size_t> Container::remove_child(TileId child) {
  const auto remove_from = [&](std::vector<TileId>& list) -> std::optional<std::size_t> {
    const auto found = std::find(list.begin(), list.end(), child);
    if (found == list.end()) {
      return std::nullopt;
    }
    const auto index = static_cast<std::size_t>(found - list.begin());
    list.erase(found);
    return index;
  };
  if (Tabs* t = tabs()) {
    const auto index = remove_from(t->children);
    // If the active tab goes, the one that moves into its place becomes active, or the new last
    // one. Of A, B, C, removing an active B at index 1 activates C; removing an active C at index
    // 2 is limited to index 1 and activates B.
    if (index && t->active == child) {
      t->active = t->children.empty()
                      ? std::nullopt
                      : std::optional(t->children[std::min(*index, t->children.size() - 1)]);
    }
    return index;
  }
  if (Linear* l = linear()) {
    // The share goes with the child, so that no entry is left for a tile that is no longer listed.
    l->shares.erase(child);
    return remove_from(l->children);
  }
  auto& cells = grid()->cells;
  const auto found = std::find(cells.begin(), cells.end(), std::optional(child));
  if (found == cells.end()) {
    return std::nullopt;
  }
  // The cell is emptied and not erased, so the other children keep their places in the grid until
  // the holes are compacted.
  found->reset();
  return static_cast<std::size_t>(found - cells.begin());
}

// The new child takes over the exact place of the old one, including its role as active tab or its
// share of the space. Returns false if the old one is not listed.
bool Container::replace_child(TileId from, TileId to) {
  const auto replace_in = [&](std::vector<TileId>& list) {
    const auto found = std::find(list.begin(), list.end(), from);
    if (found == list.end()) {
      return false;
    }
    *found = to;
    return true;
  };
  if (Tabs* t = tabs()) {
    if (t->active == from) {
      t->active = to;
    }
    return replace_in(t->children);
  }
  if (Linear* l = linear()) {
    if (!replace_in(l->children)) {
      return false;
    }
    // The share has to move to the new id, or the replacement would fall back to a weight of 1 and
    // the layout would shift.
    const auto share = l->shares.find(from);
    if (share != l->shares.end()) {
      l->shares[to] = share->second;
      l->shares.erase(from);
    }
    return true;
  }
  for (auto& cell : grid()->cells) {
    // An empty cell does not compare equal to an id, so holes are passed over.
    if (cell == from) {
      cell = to;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Tiles

TileId Tiles::insert(Tile tile) {
  // The number only counts up here, so removing a tile does not free its id for a later insert.
  const TileId id{next_id_++};
  table_.emplace(id, std::move(tile));
  return id;
}

bool Tiles::is_pane(TileId id) const {
  const Tile* tile = get(id);
  return tile != nullptr && std::holds_alternative<PaneTile>(*tile);
}

const Tile* Tiles::get(TileId id) const {
  const auto found = table_.find(id);
  return found == table_.end() ? nullptr : &found->second;
}

Tile* Tiles::get(TileId id) {
  const auto found = table_.find(id);
  return found == table_.end() ? nullptr : &found->second;
}

const Container* Tiles::container(TileId id) const {
  const Tile* tile = get(id);
  return tile == nullptr ? nullptr : std::get_if<Container>(tile);
}

Container* Tiles::container(TileId id) {
  Tile* tile = get(id);
  return tile == nullptr ? nullptr : std::get_if<Container>(tile);
}

// Drops only the table entry. A parent still lists the id, root_ may still name it and its
// children remain, so callers unlink it themselves or leave that to the cleanup passes below.
void Tiles::remove(TileId id) { table_.erase(id); }

// Parents are not stored: the whole table is searched and each container's children are listed on
// the way, so the cost grows with the number of tiles. The root and unlinked tiles give nothing.
std::optional<TileId> Tiles::parent_of(TileId id) const {
  for (const auto& [candidate, tile] : table_) {
    const auto* c = std::get_if<Container>(&tile);
    if (c != nullptr && c->has_child(id)) {
      return candidate;
    }
  }
  return std::nullopt;
}

namespace {

// Depth first from `id`: true when the subtree holds a tile meeting
// `predicate`, after pointing every tab row on the way at it.
bool activate_path(Tiles& tiles, TileId id,
                   const std::function<bool(TileId, const Tile&)>& predicate, int depth) {
  const Tile* tile = tiles.get(id);
  // The depth limit ends the recursion if containers list each other in a circle.
  if (tile == nullptr || depth > 256) {
    return false;
  }
  // Containers are offered to the predicate too, before their children. If one matches, the search
  // ends there and its own active tab stays as it was.
  if (predicate(id, *tile)) {
    return true;
  }
  Container* container = tiles.container(id);
  if (container == nullptr) {
    return false;
  }
  for (TileId child : container->children()) {
    if (activate_path(tiles, child, predicate, depth + 1)) {
      // Tabs are switched only on the way back from a match, so branches searched in vain keep
      // their active tab.
      if (Tabs* tabs = tiles.container(id)->tabs()) {
        tabs->active = child;
      }
      return true;
    }
  }
  return false;
}

}  // namespace

// The first match in child order wins. Without a root nothing is searched and the result is false.
bool Tiles::make_active(const std::function<bool(TileId, const Tile&)>& predicate) {
  return root_ && activate_path(*this, *root_, predicate, 0);
}

// The tile stays in the table, ready to be linked elsewhere. A tab row that loses its active child
// picks another in remove_child. The root has no parent, so detaching it changes nothing.
void Tiles::detach(TileId id) {
  if (const auto parent = parent_of(id)) {
    container(*parent)->remove_child(id);
  }
}

// Only the link changes; both tiles stay in the table. The new tile must not list the old one yet,
// because parent_of could then find the new tile as the parent and make it its own child.
void Tiles::replace(TileId from, TileId to) {
  if (const auto parent = parent_of(from)) {
    container(*parent)->replace_child(from, to);
  } else if (root_ == from) {
    root_ = to;
  }
}

std::optional<Rect> Tiles::rect(TileId id) const {
  const auto found = frame_.rects.find(id);
  return found == frame_.rects.end() ? std::nullopt : std::optional(found->second);
}

std::optional<TileId> Tiles::dragged() const {
  return drag_ ? std::optional(drag_->tile) : std::nullopt;
}

// ---------------------------------------------------------------------------
// Garbage collection

namespace {

// Marks what can be reached from the given tile and drops links to unknown tiles and to panes that
// retain refuses. Containers are not put to retain, and neither is a pane that is itself the root.
void collect_from(Tiles& tiles, TileId id, const std::function<bool(TileId)>& retain,
                  std::set<TileId>& reached) {
  if (!reached.insert(id).second) {
    return;  // guards against a tile listed twice
  }
  if (tiles.container(id) == nullptr) {
    return;
  }
  // The loop runs over a copy of the children, since remove_child changes the container's own
  // list.
  for (TileId child : tiles.container(id)->children()) {
    if (!tiles.contains(child) || (tiles.is_pane(child) && !retain(child))) {
      tiles.container(id)->remove_child(child);
      tiles.remove(child);
    } else {
      collect_from(tiles, child, retain, reached);
    }
  }
  // Compacting waits until the loop is done, so that removals leave the remaining cells in place
  // while it runs.
  if (Grid* grid = tiles.container(id)->grid()) {
    std::erase(grid->cells, std::nullopt);
  }
}

}  // namespace

// Works in two passes: collect_from marks the reachable tiles, then everything unmarked is
// removed. Containers emptied on the way stay, as pruning them is up to simplify.
void collect_garbage(Tiles& tiles, const std::function<bool(TileId)>& retain) {
  std::set<TileId> reached;
  if (const auto root = tiles.root()) {
    if (tiles.contains(*root)) {
      collect_from(tiles, *root, retain, reached);
    } else {
      // A root that names no tile is cleared, after which the second pass empties the table.
      tiles.set_root(std::nullopt);
    }
  }
  // The ids are gathered first because erasing from the table while iterating over it would
  // invalidate the iterator.
  std::vector<TileId> unreached;
  for (const auto& [id, tile] : tiles.all()) {
    if (!reached.contains(id)) {
      unreached.push_back(id);
    }
  }
  for (TileId id : unreached) {
    tiles.remove(id);
  }
}

// ---------------------------------------------------------------------------
// Simplification

namespace {

// What a parent has to do with the slot of a simplified child. With Remove the tile is no longer
// in the table; replacement has a meaning only with Replace.
struct Simplified {
  enum class Outcome { Keep, Remove, Replace };
  Outcome outcome = Outcome::Keep;
  TileId replacement;
};

// Declared early because tiles and containers are simplified by mutual recursion.
Simplified simplify_tile(Tiles& tiles, TileId id, const SimplificationOptions& options,
                         bool in_tabs, bool is_root);

// A child linear container of the same direction hands its children over,
// each with its part of the child's share.
void join_linear(Tiles& tiles, TileId id) {
  Linear& outer = *tiles.container(id)->linear();
  std::vector<TileId> joined;
  std::map<TileId, float> shares;
  for (TileId child : outer.children) {
    const Container* inner_container = tiles.container(child);
    const Linear* inner = inner_container == nullptr ? nullptr : inner_container->linear();
    // An inner container without children is kept as it is, which also keeps a total of zero from
    // arising in the usual case of an empty list.
    if (inner == nullptr || inner->direction != outer.direction || inner->children.empty()) {
      joined.push_back(child);
      shares[child] = outer.share(child);
      continue;
    }
    float total = 0;
    for (TileId grandchild : inner->children) {
      total += inner->share(grandchild);
    }
    for (TileId grandchild : inner->children) {
      joined.push_back(grandchild);
      // A child with share 2 whose own children have 1 and 3 hands over 0.5 and 1.5. Together they
      // still weigh 2, so the neighbours keep their size.
      shares[grandchild] = outer.share(child) * inner->share(grandchild) / total;
    }
    // Only the inner container goes; its children live on under the outer one.
    tiles.remove(child);
  }
  // The new lists are assigned after the loop, because it still reads the old children and shares.
  outer.children = std::move(joined);
  outer.shares = std::move(shares);
}

Simplified simplify_container(Tiles& tiles, TileId id, const SimplificationOptions& options,
                              bool is_root) {
  const bool is_tabs = tiles.container(id)->kind() == Kind::Tabs;
  // Children come first, so the checks below see what is left of them. It also means one level of
  // joining is enough: deeper containers of the same direction have already been joined into the
  // child.
  for (TileId child : tiles.container(id)->children()) {
    const Simplified result = simplify_tile(tiles, child, options, is_tabs, false);
    if (result.outcome == Simplified::Outcome::Remove) {
      tiles.container(id)->remove_child(child);
    } else if (result.outcome == Simplified::Outcome::Replace) {
      tiles.container(id)->replace_child(child, result.replacement);
    }
  }
  Container& container = *tiles.container(id);
  if (Grid* grid = container.grid()) {
    std::erase(grid->cells, std::nullopt);
  }
  if (options.join_nested_linear_containers && container.linear() != nullptr) {
    join_linear(tiles, id);
  }
  const std::vector<TileId> children = container.children();
  if (children.empty()) {
    // An empty tab row at the root stays whatever the options say, while another empty container
    // there may be pruned; simplify then puts an empty tab row in its place.
    const bool prune =
        is_tabs ? options.prune_empty_tabs && !is_root : options.prune_empty_containers;
    if (prune) {
      tiles.remove(id);
      return {Simplified::Outcome::Remove, {}};
    }
    return {};
  }
  if (children.size() == 1) {
    const TileId only = children.front();
    // If every pane must have tabs, the row around a lone pane stays. Otherwise pruning would hand
    // the pane back and the next pass would wrap it again.
    const bool lone_pane_needs_row = options.all_panes_must_have_tabs && tiles.is_pane(only);
    const bool prune = is_tabs ? options.prune_single_child_tabs && !lone_pane_needs_row
                               : options.prune_single_child_containers;
    if (prune) {
      // The container leaves the table here, and the caller puts the only child into the freed
      // slot, where replace_child gives it the old share or active role.
      tiles.remove(id);
      return {Simplified::Outcome::Replace, only};
    }
  }
  return {};
}

Simplified simplify_tile(Tiles& tiles, TileId id, const SimplificationOptions& options,
                         bool in_tabs, bool is_root) {
  if (!tiles.contains(id)) {
    // An id without a tile is reported as removed, so that the parent drops the dead link.
    return {Simplified::Outcome::Remove, {}};
  }
  if (tiles.is_pane(id)) {
    // The pane keeps its id and the new tab row takes its slot. A pane directly inside a tab row
    // needs no second one.
    if (options.all_panes_must_have_tabs && !in_tabs) {
      return {Simplified::Outcome::Replace,
              tiles.insert_container(Container::make(Kind::Tabs, {id}))};
    }
    return {};
  }
  return simplify_container(tiles, id, options, is_root);
}

}  // namespace

void simplify(Tiles& tiles, const SimplificationOptions& options) {
  const auto root = tiles.root();
  if (!root) {
    return;
  }
  // A replacement may itself simplify further (a single-child row whose only
  // child lost its own container), so repeat until the root stays.
  for (int round = 0; round < 64; ++round) {
    // The root is read again in each round because it may just have been replaced. A lone root
    // pane that needs tabs is wrapped in the first round; the second finds the tab row, keeps it
    // and ends the loop.
    const Simplified result = simplify_tile(tiles, *tiles.root(), options, false, true);
    if (result.outcome == Simplified::Outcome::Remove) {
      // The root never disappears: an emptied tree keeps an empty tab row, so
      // that new tabs have a place to go.
      tiles.set_root(tiles.insert_container(Container::make(Kind::Tabs, {})));
      return;
    }
    if (result.outcome == Simplified::Outcome::Keep) {
      return;
    }
    tiles.set_root(result.replacement);
  }
}

}  // namespace toolkit::tiles
