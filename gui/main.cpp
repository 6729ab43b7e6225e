// The editor's process: hands its request to a running instance, or sets up
// the GPU and runs the windows until the last one closes. The exit status is
// 0 on every path; a failure prints one line on standard error.
#include <SDL.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <variant>
#include <vector>

#include "fileward/allocation.h"
#include "framehost/runner.h"
#include "woxel/app.h"
#include "woxel/command_line.h"
#include "woxel/gpu.h"
#include "woxel/ipc.h"
#include "woxel/key_mender.h"
#include "woxel/window.h"

namespace {

constexpr std::uint32_t frames_per_second = 60;

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> texts;
  for (int i = 1; i < argc; ++i) {
    texts.push_back(woxel::argument_text(argv[i]));
  }
  return texts;
}

// The standard streams carry the program's own lines only.
void silence_libraries() {
  SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
  // Mesa and the GL loader report to standard error unless told otherwise;
  // a user's own setting wins.
  setenv("MESA_DEBUG", "silent", 0);
  setenv("LIBGL_DEBUG", "quiet", 0);
  // SIGINT and SIGTERM end the process as usual instead of becoming SDL quit
  // events, which nothing here acts on.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

// The first window, made once the event loop runs, with the workspace read
// meanwhile. When it cannot be made nothing could ever end the process, so the
// loop ends at once.
auto first_window(std::future<woxel::Workspace> workspace, std::optional<std::uint32_t> embed,
                  std::shared_ptr<woxel::SharedGpu> gpu) {
  // Shared, because the runner keeps its factory in a copyable function.
  auto pending = std::make_shared<std::future<woxel::Workspace>>(std::move(workspace));
  return [pending, embed, gpu = std::move(gpu)](framehost::EventLoop& loop) {
    woxel::Windows windows;
    if (auto made = woxel::make_window(gpu, loop, pending->get(), embed)) {
      windows.insert(std::move(made->first), std::move(made->second));
    } else {
      loop.exit();
    }
    return windows;
  };
}

}  // namespace

int main(int argc, char** argv) {
  // SDL writes window titles in the encoding of the locale: in the C locale a
  // title outside ASCII reaches the window manager garbled.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  fileward::map_large_buffers_separately();
  silence_libraries();
  const std::vector<std::string> texts = arguments(argc, argv);
  const woxel::CommandLine line = woxel::parse_command_line(texts);
  const auto embed = woxel::embed_window(line, std::getenv("XEMBED"));

  std::optional<woxel::ipc::Listener> listener;
  if (!embed) {
    auto role =
        woxel::ipc::claim_instance(woxel::handoff_message(line), woxel::ipc::process_environment());
    auto* primary = std::get_if<woxel::ipc::Primary>(&role);
    if (primary == nullptr) {
      return 0;
    }
    listener = std::move(primary->listener);
  }
  // The file is read while the GL driver loads: nothing in making a workspace
  // touches SDL, GL or ImGui.
  std::promise<woxel::Workspace> reading;
  std::future<woxel::Workspace> workspace = reading.get_future();
  auto gpu = woxel::SharedGpu::create([&reading, &path = line.path] {
    try {
      reading.set_value(woxel::Workspace::create(path));
    } catch (...) {
      reading.set_exception(std::current_exception());
    }
  });
  if (!gpu) {
    std::fputs("failed to initialise gpu\n", stderr);
    return 0;
  }
  auto loop = framehost::EventLoop::create();
  if (!loop) {
    std::fputs("failed to create event loop\n", stderr);
    return 0;
  }
  if (listener) {
    // Without it a hand-off still comes, with the next resting redraw pass.
    woxel::wake_loop_on_hand_off(*listener);
  }
  // Where it cannot start, keys typed through spare key codes may be lost, as before.
  const auto keys = woxel::KeyMending::start();
  woxel::App app{.focus_order = {}, .listener = std::move(listener), .gpu = gpu, .quiet = {}};
  framehost::run(std::move(app), *loop, frames_per_second,
                 first_window(std::move(workspace), embed, std::move(gpu)));
  return 0;
}
