/*
 * Takes window events through to pixels on the screen. App::input applies closes, focus changes
 * and handed-over requests first, then pushes the event to the window's GUI host, and on a redraw
 * request goes on to build_frame. That runs the workspace's interface and leaves the draw data and
 * its hash in the window's state, where present later picks them up and skips the drawing if
 * nothing changed. Windows opened, emptied or given a moved document are dealt with at the end of
 * build_frame, once its interface code has run. focus_order, with the latest focus at its back,
 * decides which window receives handed-over files and moved documents.
 */
#include "woxel/app.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

namespace woxel {

using framehost::EventLoop;
using framehost::WindowId;

namespace {

bool is_window_event(const SDL_Event& event, SDL_WindowEventID kind) {
  return event.type == SDL_WINDOWEVENT && event.window.event == kind;
}

// Events after which the window's pixels may be gone or have the wrong size.
bool loses_pixels(const SDL_Event& event) {
  return is_window_event(event, SDL_WINDOWEVENT_EXPOSED) ||
         is_window_event(event, SDL_WINDOWEVENT_SHOWN) ||
         is_window_event(event, SDL_WINDOWEVENT_RESTORED) ||
         is_window_event(event, SDL_WINDOWEVENT_SIZE_CHANGED);
}

void update_title(WindowData& data, WindowState& state) {
  // The title is compared with the last one set, so that SDL is called only when it changed.
  std::string title = state.workspace.title();
  if (title != state.last_title) {
    SDL_SetWindowTitle(data.window.get(), title.c_str());
    state.last_title = std::move(title);
  }
}

// Asks for the input focus and a redraw of the window.
void raise(const WindowData& data, const EventLoop& loop) {
  SDL_RaiseWindow(data.window.get());
  loop.request_redraw(data.id());
}

// The first other open window whose content area holds `position` (points,
// relative to the content area of window `from`).
std::optional<WindowId> window_at(WindowId from, ImVec2 position, Windows& windows) {
  Windows::Entry* source = windows.find(from);
  // There is no origin when the source window is closed or its place on the screen is unknown; the
  // search then finds nothing.
  const auto origin = source == nullptr ? std::nullopt : inner_rect(source->first.window.get());
  if (!origin) {
    return std::nullopt;
  }
  const float scale = source->second.gui.pixels_per_point;
  // Points become pixels before the origin is added: at scale 2, a pointer at 50 in a window at
  // 100 is at 200. The sum is 64 bits wide because a saturated offset plus the origin may not fit
  // in 32.
  const std::int64_t x = std::int64_t{origin->x} + saturating_pixels(position.x * scale);
  const std::int64_t y = std::int64_t{origin->y} + saturating_pixels(position.y * scale);
  for (auto& [id, entry] : windows) {
    if (id == from) {
      continue;
    }
    const auto rect = inner_rect(entry.first.window.get());
    if (rect && contains(*rect, x, y)) {
      return id;
    }
  }
  return std::nullopt;
}

}  // namespace

void note_focus(std::vector<WindowId>& focus_order, WindowId id) {
  // Erasing first keeps an id in the list once: focusing 1 in 1, 2, 3 gives 2, 3, 1.
  std::erase(focus_order, id);
  focus_order.push_back(id);
}

void remove_window(WindowId id, EventLoop& loop, Windows& windows) {
  if (!windows.erase(id)) {
    return;
  }
  // This return also guards the begin() below, which needs at least one window left.
  if (windows.empty()) {
    loop.exit();
    return;
  }
  // The atlas named the texture the removed renderer deleted. One renderer
  // making its texture again is enough: the atlas names the new one for all.
  windows.begin()->second.second.gui.host->recreate_font_texture();
}

// Converting a float outside the integer's range is undefined in C++, so NaN gives 0 and values
// beyond either end give that end: 3e9 becomes 2147483647.
std::int32_t saturating_pixels(float value) {
  if (std::isnan(value)) {
    return 0;
  }
  constexpr auto low = std::numeric_limits<std::int32_t>::min();
  constexpr auto high = std::numeric_limits<std::int32_t>::max();
  if (value <= static_cast<float>(low)) {
    return low;
  }
  // As a float, the highest value rounds up to 2147483648, which no longer fits; hence the test
  // includes equality.
  if (value >= static_cast<float>(high)) {
    return high;
  }
  return static_cast<std::int32_t>(value);
}

bool contains(const ScreenRect& rect, std::int64_t x, std::int64_t y) {
  // The right and bottom edges are outside: x 10 with width 5 holds 10 to 14. The sums are widened
  // so that a rectangle near the 32-bit limit does not overflow.
  return rect.x <= x && x < std::int64_t{rect.x} + rect.width && rect.y <= y &&
         y < std::int64_t{rect.y} + rect.height;
}

std::optional<ScreenRect> inner_rect(SDL_Window* window) {
  const char* driver = SDL_GetCurrentVideoDriver();
  // Wayland tells no client where its windows are; SDL reports 0, 0 there.
  if (driver == nullptr || std::string_view(driver) == "wayland") {
    return std::nullopt;
  }
  ScreenRect rect;
  SDL_GetWindowPosition(window, &rect.x, &rect.y);
  SDL_GetWindowSize(window, &rect.width, &rect.height);
  return rect;
}

bool wake_loop_on_hand_off(ipc::Listener& listener) {
  const Uint32 type = SDL_RegisterEvents(1);
  // SDL returns this value when it has no user event types left to give.
  if (type == static_cast<Uint32>(-1)) {
    return false;
  }
  // The type is a local, so it is captured by value to stay valid after this function returns.
  return listener.wake_with([type] {
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
  });
}

void App::input(WindowId id, const SDL_Event& event, EventLoop& loop, Windows& windows) {
  idle_pacing.notice(event, loop.is_redraw_request(event));
  if (is_window_event(event, SDL_WINDOWEVENT_CLOSE)) {
    if (Windows::Entry* entry = windows.find(id)) {
      if (entry->second.gui.host->input_waiting()) {
        // Keys pressed before the close still count: the frames hand them out first.
        entry->second.close_after_input = true;
        return;
      }
      // A workspace that answers false keeps its window, and the close event goes no further.
      if (!entry->second.workspace.request_close()) {
        return;
      }
      remove_window(id, loop, windows);
    }
  }
  const bool redraw = loop.is_redraw_request(event);
  // Requests are polled before this window's frame is built, so a file opened here is already in
  // that frame.
  if (redraw && listener) {
    for (const ipc::Request& request : listener->poll()) {
      carry_out(request, id, loop, windows);
    }
  }
  if (is_window_event(event, SDL_WINDOWEVENT_FOCUS_GAINED)) {
    note_focus(focus_order, id);
  }
  // Looked up only now, because the close above may have removed this window and a request may
  // have added others.
  Windows::Entry* entry = windows.find(id);
  if (entry == nullptr) {
    return;
  }
  entry->second.gui.host->push(event);
  // present skips a frame whose hash and size match the last one shown, which says nothing about
  // whether the window still holds those pixels.
  if (loses_pixels(event)) {
    entry->second.gui.unsettle();
  }
  if (redraw) {
    build_frame(id, loop, windows);
  }
}

void App::carry_out(const ipc::Request& request, WindowId drawing, EventLoop& loop,
                    Windows& windows) {
  if (!request.new_window) {
    // Until a window has gained the focus, the one being drawn stands in. A target that is no
    // longer open falls through to a new window.
    const WindowId target = focus_order.empty() ? drawing : focus_order.back();
    if (Windows::Entry* entry = windows.find(target)) {
      entry->second.workspace.open(request.path);
      raise(entry->first, loop);
      return;
    }
  }
  open_window(request.path, loop, windows);
}

void App::open_window(const std::optional<std::string>& path, EventLoop& loop, Windows& windows) {
  if (auto made = make_window(gpu, loop, Workspace::create(path, WindowOptions::load(options_env)),
                              std::nullopt)) {
    windows.insert(std::move(made->first), std::move(made->second));
  }
}

void App::build_frame(WindowId id, EventLoop& loop, Windows& windows) {
  // The window must be open: the result of find is not checked. These references die with
  // remove_window, and `workspace` is read again after calls that insert windows, so Windows has
  // to keep its entries in place when it grows.
  auto& [data, state] = *windows.find(id);
  Workspace& workspace = state.workspace;
  ViewServices services{state.gui.text_glyphs->glyphs(), state.gui.dialog, Clock::now()};
  ImDrawData* draw_data = state.gui.host->frame([&] { workspace.ui(services); });
  // The glyphs this frame drew first reach the texture before it is rendered.
  if (state.gui.text_glyphs->upload()) {
    state.gui.textures = true;
  }
  // The answer of request_close is not needed here: the check for remaining documents below
  // decides whether the window goes.
  if (workspace.window_request == WindowRequest::CloseWindow) {
    workspace.window_request.reset();
    workspace.request_close();
  }
  if (state.close_after_input && !state.gui.host->input_waiting()) {
    state.close_after_input = false;
    workspace.request_close();
  }
  // Leaves at once, since `data` and `state` are gone after the removal.
  if (workspace.documents.empty()) {
    remove_window(id, loop, windows);
    return;
  }
  state.gui.primitives = Primitives{draw_data, draw_data_hash(*draw_data)};
  state.gui.pixels_per_point = draw_data->FramebufferScale.x;
  const bool new_window = workspace.window_request == WindowRequest::NewWindow;
  if (new_window) {
    workspace.window_request.reset();
  }
  // Taking the request out makes it count once; left in place, it would detach another document in
  // the next frame.
  const std::optional<Detach> detach = std::exchange(workspace.detach, std::nullopt);
  std::optional<Document> detached = detach ? workspace.detach_active() : std::nullopt;
  // Set after the detaching, so that the title reflects what the workspace still holds.
  update_title(data, state);
  if (new_window) {
    open_window(std::nullopt, loop, windows);
  }
  if (detached) {
    move_document(id, *detach, std::move(*detached), loop, windows);
  }
  // This must follow move_document. If no new window could be made, the document is back here and
  // the window stays; and if this was the only window, removing it earlier would have ended the
  // loop.
  if (workspace.documents.empty()) {
    remove_window(id, loop, windows);
  }
}

std::optional<WindowId> App::other_window(WindowId from, Windows& windows) const {
  // Searches from the latest focus backwards: with 1, 2, 3 and `from` 3 it finds 2. If that one is
  // no longer open, the first other window in `windows` serves.
  const auto recent = std::find_if(focus_order.rbegin(), focus_order.rend(),
                                   [&](WindowId id) { return id != from; });
  if (recent != focus_order.rend() && windows.contains(*recent)) {
    return *recent;
  }
  for (const auto& [id, entry] : windows) {
    if (id != from) {
      return id;
    }
  }
  return std::nullopt;
}

void App::move_document(WindowId from, const Detach& detach, Document document, EventLoop& loop,
                        Windows& windows) {
  std::optional<WindowId> destination;
  if (std::holds_alternative<ToOtherWindow>(detach)) {
    destination = other_window(from, windows);
  } else if (const auto* pointer = std::get_if<ToPointer>(&detach)) {
    // Where window positions are unknown, as on Wayland, this finds nothing and the document gets
    // a window of its own.
    destination = window_at(from, pointer->position, windows);
  }
  if (destination) {
    auto& [data, state] = *windows.find(*destination);
    state.workspace.adopt(std::move(document));
    raise(data, loop);
    return;
  }
  // The window is made with an empty workspace, so that the document is still in hand if that
  // fails.
  auto made =
      make_window(gpu, loop, Workspace::empty(WindowOptions::load(options_env)), std::nullopt);
  if (!made) {
    // Why was printed; the tab goes back where it came from rather than being lost.
    if (Windows::Entry* source = windows.find(from)) {
      source->second.workspace.adopt(std::move(document));
    }
    return;
  }
  auto& [data, state] = *made;
  state.workspace = Workspace::adopting(std::move(document), WindowOptions::load(options_env));
  update_title(data, state);
  windows.insert(std::move(data), std::move(state));
}

void App::present(WindowState& state, WindowData& data) {
  GuiState& gui = state.gui;
  if (!gui.primitives) {
    return;
  }
  const ShownFrame frame{gui.primitives->hash, data.config.width, data.config.height};
  if (gui.host->input_waiting()) {
    // A burst of input is handed out a little each frame: the rest is still to come.
    idle_pacing.note_change();
  }
  if (gui.shown == frame && !gui.textures && gui.settling_frames == 0) {
    return;  // the window shows these very pixels already
  }
  // Changed textures or frames still settling ask for the whole window, even if the draw data hash
  // is the same.
  const bool whole = gui.textures || gui.settling_frames > 0;
  if (!gui.host->render(gui.primitives->draw_data, frame.width, frame.height, whole)) {
    data.surface.swap();
  }
  idle_pacing.note_drawn();
  gui.shown = frame;
  gui.textures = false;
  // Only drawn frames count down: from 2, two whole frames are drawn, after which unchanged ones
  // are skipped again.
  gui.settling_frames = std::max(gui.settling_frames - 1, 0);
}

}  // namespace woxel
