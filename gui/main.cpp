// Starts one window showing the file named on the command line, until the
// window is closed or Ctrl+Q is pressed.
#include <imgui.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>

#include "framehost/runner.h"
#include "woxel/imgui_host.h"

namespace {

std::string window_title(const std::string& path) {
  if (path.empty()) {
    return "woxel";
  }
  return std::filesystem::path(path).filename().string() + " \u2014 woxel";
}

bool asks_to_quit(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      return true;
    case SDL_WINDOWEVENT:
      return event.window.event == SDL_WINDOWEVENT_CLOSE;
    case SDL_KEYDOWN:
      return event.key.keysym.sym == SDLK_q && (event.key.keysym.mod & KMOD_CTRL) != 0;
    default:
      return false;
  }
}

void draw(const std::string& path) {
  ImGui::SetNextWindowPos(ImVec2(40, 40), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(480, 160), ImGuiCond_FirstUseEver);
  ImGui::Begin("woxel");
  ImGui::TextUnformatted("woxel");
  ImGui::TextUnformatted(path.c_str());
  ImGui::End();
}

int fail_gpu() {
  std::fputs("failed to initialise gpu\n", stderr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // SDL writes window titles in the encoding of the locale: in the C locale a
  // title outside ASCII reaches the window manager garbled.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const std::string path = argc > 1 ? argv[1] : "";
  const auto runner = framehost::Runner::start({.title = window_title(path)});
  if (!runner) {
    return fail_gpu();
  }
  const auto host = woxel::ImguiHost::start(runner->window(), runner->gl_context());
  if (!host) {
    return fail_gpu();
  }
  runner->run(
      [&](const SDL_Event& event) {
        host->process(event);
        return asks_to_quit(event) ? framehost::Flow::Stop : framehost::Flow::Continue;
      },
      [&] {
        host->begin_frame();
        draw(path);
        host->end_frame();
      });
  return 0;
}
