#include "woxel/imgui_host.h"

#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

namespace woxel {

std::unique_ptr<ImguiHost> ImguiHost::start(SDL_Window* window, SDL_GLContext gl_context) {
  std::unique_ptr<ImguiHost> host(new ImguiHost());
  host->window_ = window;
  host->context_.make_current();
  ImGui::StyleColorsDark();
  host->platform_started_ = ImGui_ImplSDL2_InitForOpenGL(window, gl_context);
  host->renderer_started_ = host->platform_started_ && ImGui_ImplOpenGL3_Init("#version 150");
  if (!host->renderer_started_) {
    return nullptr;
  }
  return host;
}

ImguiHost::~ImguiHost() {
  context_.make_current();
  if (renderer_started_) {
    ImGui_ImplOpenGL3_Shutdown();
  }
  if (platform_started_) {
    ImGui_ImplSDL2_Shutdown();
  }
}

void ImguiHost::process(const SDL_Event& event) const {
  context_.make_current();
  ImGui_ImplSDL2_ProcessEvent(&event);
}

void ImguiHost::begin_frame() const {
  context_.make_current();
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  ImGui::NewFrame();
}

void ImguiHost::end_frame() const {
  ImGui::Render();
  int width = 0;
  int height = 0;
  SDL_GL_GetDrawableSize(window_, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(0.16F, 0.17F, 0.19F, 1.0F);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace woxel
