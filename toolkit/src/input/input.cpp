#include "toolkit/input.h"

#include <algorithm>
#include <bitset>
#include <functional>
#include <utility>

#include "toolkit/memory.h"

namespace toolkit {

namespace {

// Where in a context's memory its frame input lives.
const ImGuiID frame_input_id = 0x746B696E;  // "tkin"

struct Entry {
  InputEvent event;
  bool consumed = false;
  // The characters this entry put into ImGui's character queue.
  int imgui_offset = 0;
  int imgui_count = 0;
};

struct FrameState {
  int frame = -1;
  std::vector<Entry> entries;
  Mods mods;
  // ImGui's character queue as this frame's input left it, to tell whether a
  // widget has read (and cleared) it since.
  std::vector<ImWchar> installed;
};

FrameState& fresh_frame_state() {
  auto& state = memory::slot<FrameState>(frame_input_id);
  state.frame = ImGui::GetFrameCount() + 1;
  state.entries.clear();
  state.installed.clear();
  state.mods = {};
  return state;
}

// The current context's input of this frame, or nullptr when this frame got none.
FrameState* this_frame() {
  FrameState* state = memory::find<FrameState>(frame_input_id);
  return state != nullptr && state->frame == ImGui::GetFrameCount() ? state : nullptr;
}

Mods mods_of(Uint16 mod) {
  return Mods{(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0,
              (mod & KMOD_GUI) != 0};
}

bool is_modifier(SDL_Scancode scancode) {
  return (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) ||
         scancode == SDL_SCANCODE_MODE;
}

// A press of Ctrl or Super, or one made with either held: how the program's shortcuts start.
bool starts_shortcut(const SDL_Keysym& key) {
  switch (key.scancode) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
      return true;
    default:
      return (key.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
  }
}

// Keys whose symbol is a printable character; only their presses can be
// followed by the text they typed (Return, Tab and Escape type none in SDL).
bool types_text(SDL_Keycode keycode) {
  return (keycode & SDLK_SCANCODE_MASK) == 0 && keycode >= 0x20 && keycode != SDLK_DELETE;
}

int button_index(Uint8 sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    case SDL_BUTTON_X1:
      return 3;
    case SDL_BUTTON_X2:
      return 4;
    default:
      return -1;
  }
}

// ImGui finds its keys in io.KeysDown through this map; the queue writes key
// states by scancode, so the map is the SDL backend's.
void map_keys_by_scancode(ImGuiIO& io) {
  static constexpr std::array<std::pair<ImGuiKey, SDL_Scancode>, ImGuiKey_COUNT> keys{{
      {ImGuiKey_Tab, SDL_SCANCODE_TAB},
      {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
      {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT},
      {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
      {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},
      {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
      {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN},
      {ImGuiKey_Home, SDL_SCANCODE_HOME},
      {ImGuiKey_End, SDL_SCANCODE_END},
      {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
      {ImGuiKey_Delete, SDL_SCANCODE_DELETE},
      {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
      {ImGuiKey_Space, SDL_SCANCODE_SPACE},
      {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
      {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},
      {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
      {ImGuiKey_A, SDL_SCANCODE_A},
      {ImGuiKey_C, SDL_SCANCODE_C},
      {ImGuiKey_V, SDL_SCANCODE_V},
      {ImGuiKey_X, SDL_SCANCODE_X},
      {ImGuiKey_Y, SDL_SCANCODE_Y},
      {ImGuiKey_Z, SDL_SCANCODE_Z},
  }};
  for (const auto& [imgui_key, scancode] : keys) {
    io.KeyMap[imgui_key] = scancode;
  }
}

bool valid_scancode(SDL_Scancode scancode) {
  return scancode > SDL_SCANCODE_UNKNOWN && scancode < SDL_NUM_SCANCODES &&
         scancode < IM_ARRAYSIZE(ImGuiIO::KeysDown);
}

ImVec2 position_of(Sint32 x, Sint32 y) {
  return ImVec2(static_cast<float>(x), static_cast<float>(y));
}

bool same_position(ImVec2 a, ImVec2 b) { return a.x == b.x && a.y == b.y; }

void add_text(FrameState& frame, const char* text, std::optional<std::size_t> press) {
  ImGuiIO& io = ImGui::GetIO();
  const int before = io.InputQueueCharacters.Size;
  io.AddInputCharactersUTF8(text);
  Entry entry{TextInput{text, press}};
  entry.imgui_offset = before;
  entry.imgui_count = io.InputQueueCharacters.Size - before;
  frame.entries.push_back(std::move(entry));
}

}  // namespace

// What the events taken so far in this frame have changed.
struct InputQueue::Taken {
  FrameState& frame;
  std::bitset<SDL_NUM_SCANCODES> keys;
  std::array<bool, 5> buttons{};
  bool any_button = false;
  bool typed = false;
};

void InputQueue::push(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_TEXTEDITING:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_WINDOWEVENT:
      pending_.push_back(event);
      break;
    default:
      break;
  }
}

void InputQueue::begin_frame() {
  Taken taken{fresh_frame_state(), {}, {}, false, false};
  ImGuiIO& io = ImGui::GetIO();
  io.MouseWheel = 0;
  io.MouseWheelH = 0;
  while (!pending_.empty() && fits(pending_.front(), taken) && take(taken)) {
  }
  write_io();
  taken.frame.mods = mods_;
  taken.frame.installed.assign(io.InputQueueCharacters.begin(), io.InputQueueCharacters.end());
}

bool InputQueue::fits(const SDL_Event& event, const Taken& taken) const {
  switch (event.type) {
    case SDL_KEYDOWN:
      // Shortcut handlers act on presses before the text field takes the frame's
      // text, so a shortcut (Ctrl+S) waits for a frame after the text typed before
      // it; so does the press of Ctrl or Super, held with which the frame's text
      // would count as a shortcut too.
      if (taken.typed && starts_shortcut(event.key.keysym) &&
          !(pending_.size() > 1 && pending_[1].type == SDL_TEXTINPUT)) {
        return false;
      }
      [[fallthrough]];
    case SDL_KEYUP:
      return !valid_scancode(event.key.keysym.scancode) ||
             !taken.keys.test(event.key.keysym.scancode);
    case SDL_MOUSEMOTION:
      return !taken.any_button ||
             same_position(position_of(event.motion.x, event.motion.y), pointer_);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int index = button_index(event.button.button);
      if (index < 0) {
        return true;
      }
      const bool moves = !same_position(position_of(event.button.x, event.button.y), pointer_);
      return !taken.buttons[index] && !(taken.any_button && moves);
    }
    default:
      return true;
  }
}

// Takes the first pending event; false when the frame's input ends with it.
bool InputQueue::take(Taken& taken) {
  const SDL_Event event = pending_.front();
  pending_.pop_front();
  switch (event.type) {
    case SDL_KEYDOWN: {
      const std::size_t entries = taken.frame.entries.size();
      take_key(event.key, taken);
      if (taken.frame.entries.size() == entries) {
        return true;  // a modifier key, or a key out of range
      }
      if (types_text(event.key.keysym.sym) && !pending_.empty() &&
          pending_.front().type == SDL_TEXTINPUT) {
        add_text(taken.frame, pending_.front().text.text, entries);
        taken.typed = true;
        pending_.pop_front();
        return true;
      }
      return false;
    }
    case SDL_KEYUP:
      take_key(event.key, taken);
      return true;
    case SDL_TEXTINPUT:
      add_text(taken.frame, event.text.text, std::nullopt);
      taken.typed = true;
      return true;
    case SDL_TEXTEDITING:
      taken.frame.entries.push_back(
          Entry{TextEditing{event.edit.text, event.edit.start, event.edit.length}});
      return true;
    case SDL_MOUSEMOTION:
      pointer_ = position_of(event.motion.x, event.motion.y);
      if (!taken.frame.entries.empty() &&
          std::holds_alternative<PointerMove>(taken.frame.entries.back().event)) {
        taken.frame.entries.pop_back();
      }
      taken.frame.entries.push_back(Entry{PointerMove{pointer_}});
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      take_button(event.button, taken);
      return true;
    case SDL_MOUSEWHEEL: {
      const float flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0F : 1.0F;
      const ImVec2 delta(flip * event.wheel.preciseX, flip * event.wheel.preciseY);
      ImGui::GetIO().MouseWheelH += delta.x;
      ImGui::GetIO().MouseWheel += delta.y;
      taken.frame.entries.push_back(Entry{Wheel{delta}});
      return true;
    }
    case SDL_WINDOWEVENT:
      take_window(event.window);
      return true;
    default:
      return true;
  }
}

void InputQueue::take_key(const SDL_KeyboardEvent& key, Taken& taken) {
  const SDL_Scancode scancode = key.keysym.scancode;
  if (!valid_scancode(scancode)) {
    // A key at no known position (a key code the layout gives a symbol only
    // for the moment, as input tools do) is still a press of what it means;
    // it has no place in ImGui's key states and its release changes nothing.
    if (key.type == SDL_KEYDOWN && scancode == SDL_SCANCODE_UNKNOWN && key.keysym.sym != 0) {
      mods_ = mods_of(key.keysym.mod);
      taken.frame.entries.push_back(Entry{
          KeyPress{key_from_sdl(key.keysym.sym, scancode), mods_, scancode, key.repeat != 0}});
    }
    return;
  }
  const bool down = key.type == SDL_KEYDOWN;
  mods_ = mods_of(key.keysym.mod);
  taken.keys.set(scancode);
  ImGui::GetIO().KeysDown[scancode] = down;
  if (down && !is_modifier(scancode)) {
    taken.frame.entries.push_back(
        Entry{KeyPress{key_from_sdl(key.keysym.sym, scancode), mods_, scancode, key.repeat != 0}});
  }
}

void InputQueue::take_button(const SDL_MouseButtonEvent& button, Taken& taken) {
  const int index = button_index(button.button);
  if (index < 0) {
    return;
  }
  const bool down = button.type == SDL_MOUSEBUTTONDOWN;
  pointer_ = position_of(button.x, button.y);
  buttons_[index] = down;
  taken.buttons[index] = true;
  taken.any_button = true;
  taken.frame.entries.push_back(Entry{PointerButton{index, down, pointer_, button.clicks, mods_}});
}

void InputQueue::take_window(const SDL_WindowEvent& window) {
  switch (window.event) {
    case SDL_WINDOWEVENT_LEAVE:
      // While a button is held SDL keeps reporting the pointer (it captures it).
      if (std::none_of(buttons_.begin(), buttons_.end(), std::identity())) {
        pointer_ = ImVec2(-FLT_MAX, -FLT_MAX);
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      ImGui::GetIO().AddFocusEvent(true);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // Keys released in another window never reach this one.
      ImGui::GetIO().AddFocusEvent(false);
      mods_ = {};
      break;
    default:
      break;
  }
}

void InputQueue::write_io() const {
  ImGuiIO& io = ImGui::GetIO();
  map_keys_by_scancode(io);
  io.KeyCtrl = mods_.ctrl;
  io.KeyShift = mods_.shift;
  io.KeyAlt = mods_.alt;
  io.KeySuper = mods_.command;
  io.MousePos = pointer_;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    io.MouseDown[i] = buttons_[i];
  }
}

namespace {

void drop_imgui_characters(FrameState& frame, Entry& entry) {
  ImVector<ImWchar>& queue = ImGui::GetIO().InputQueueCharacters;
  const bool untouched = static_cast<std::size_t>(queue.Size) == frame.installed.size() &&
                         std::equal(frame.installed.begin(), frame.installed.end(), queue.begin());
  if (untouched && entry.imgui_count > 0) {
    const int offset = entry.imgui_offset;
    const int count = entry.imgui_count;
    queue.erase(queue.begin() + offset, queue.begin() + offset + count);
    frame.installed.erase(frame.installed.begin() + offset,
                          frame.installed.begin() + offset + count);
    for (Entry& other : frame.entries) {
      if (other.imgui_offset > offset) {
        other.imgui_offset -= count;
      }
    }
  }
  entry.imgui_count = 0;
}

// ImGui reads a press from the key's down state and how long it has been
// down; both are reset so the press never happened as far as it can tell.
void release_in_imgui(SDL_Scancode scancode) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDown[scancode] = false;
  io.KeysDownDuration[scancode] = -1.0F;
  io.KeysDownDurationPrev[scancode] = -1.0F;
}

// The first press not consumed yet that `accepts`, or nullopt.
std::optional<std::size_t> find_press(const std::function<bool(const KeyPress&)>& accepts) {
  const FrameState* frame = this_frame();
  if (frame == nullptr) {
    return std::nullopt;
  }
  for (std::size_t id = 0; id < frame->entries.size(); ++id) {
    const Entry& entry = frame->entries[id];
    const auto* press = std::get_if<KeyPress>(&entry.event);
    if (press != nullptr && !entry.consumed && accepts(*press)) {
      return id;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<FrameEvent> frame_events() {
  std::vector<FrameEvent> events;
  if (const FrameState* frame = this_frame()) {
    for (std::size_t id = 0; id < frame->entries.size(); ++id) {
      if (!frame->entries[id].consumed) {
        events.push_back(FrameEvent{id, frame->entries[id].event});
      }
    }
  }
  return events;
}

std::vector<KeyPress> key_presses() {
  std::vector<KeyPress> presses;
  for (const FrameEvent& event : frame_events()) {
    if (const auto* press = std::get_if<KeyPress>(&event.event)) {
      presses.push_back(*press);
    }
  }
  return presses;
}

std::string typed_text() {
  std::string text;
  for (const FrameEvent& event : frame_events()) {
    if (const auto* typed = std::get_if<TextInput>(&event.event)) {
      text += typed->text;
    }
  }
  return text;
}

Mods current_mods() {
  const FrameState* frame = this_frame();
  return frame == nullptr ? Mods{} : frame->mods;
}

bool consume_event(std::size_t id) {
  FrameState* frame = this_frame();
  if (frame == nullptr || id >= frame->entries.size() || frame->entries[id].consumed) {
    return false;
  }
  Entry& entry = frame->entries[id];
  entry.consumed = true;
  if (const auto* press = std::get_if<KeyPress>(&entry.event)) {
    release_in_imgui(press->scancode);
    for (std::size_t other = id + 1; other < frame->entries.size(); ++other) {
      const auto* typed = std::get_if<TextInput>(&frame->entries[other].event);
      if (typed != nullptr && typed->press == id) {
        consume_event(other);
      }
    }
  } else if (std::holds_alternative<TextInput>(entry.event)) {
    drop_imgui_characters(*frame, entry);
  }
  return true;
}

bool matches(const KeyPress& press, Mods mods, Key key) {
  return key != Key::Unknown && press.key == key && press.mods.ctrl == mods.ctrl &&
         press.mods.command == mods.command && (!mods.shift || press.mods.shift) &&
         (!mods.alt || press.mods.alt);
}

bool matches_exact_shift(const KeyPress& press, Mods mods, Key key) {
  return matches(press, mods, key) && press.mods.shift == mods.shift;
}

bool consume_key(Mods mods, Key key) {
  const auto id = find_press([&](const KeyPress& press) { return matches(press, mods, key); });
  return id.has_value() && consume_event(*id);
}

bool consume_key_exact(Mods mods, Key key) {
  const auto id =
      find_press([&](const KeyPress& press) { return matches_exact_shift(press, mods, key); });
  return id.has_value() && consume_event(*id);
}

bool consume_key_alone(Key key) {
  const auto id =
      find_press([&](const KeyPress& press) { return press.key == key && press.mods.none(); });
  return id.has_value() && consume_event(*id);
}

bool key_pressed(Mods mods, Key key) {
  return find_press([&](const KeyPress& press) { return matches(press, mods, key); }).has_value();
}

bool key_pressed_with_any_mods(Key key) {
  return find_press([&](const KeyPress& press) { return key != Key::Unknown && press.key == key; })
      .has_value();
}

}  // namespace toolkit
