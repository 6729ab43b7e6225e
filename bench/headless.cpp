#include "headless.h"

#include <algorithm>
#include <cstring>

namespace woxel_bench {

Headless::Headless(ImVec2 display_size) {
  context_.make_current();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = display_size;
  io.DeltaTime = 1.0F / 60.0F;
  // NewFrame needs a built font atlas; no renderer ever uploads it.
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
}

void Headless::type(std::string_view utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // SDL hands text over in pieces that fit its event; the benchmarks type short ASCII texts.
  const std::size_t length = std::min(utf8.size(), sizeof event.text.text - 1);
  std::memcpy(event.text.text, utf8.data(), length);
  push(event);
}

void Headless::key(SDL_Scancode scancode, Uint16 mods) {
  SDL_Event event{};
  event.key.keysym.scancode = scancode;
  event.key.keysym.sym = toolkit::us_keycode(scancode);
  event.key.keysym.mod = mods;
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  push(event);
  // The modifiers are let go with the key.
  event.type = SDL_KEYUP;
  event.key.state = SDL_RELEASED;
  event.key.keysym.mod = KMOD_NONE;
  push(event);
}

void Headless::frame(const std::function<void()>& draw) {
  context_.make_current();
  input_.begin_frame();
  ImGui::NewFrame();
  draw();
  ImGui::Render();
}

}  // namespace woxel_bench
