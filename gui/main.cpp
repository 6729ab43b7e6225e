// The editor's process: hands its request to a running instance, or sets up
// the GPU and runs the windows until the last one closes. The exit status is
// 0 on every path but one: a file name that cannot be handed to the running
// instance as it is. A failure prints one line on standard error.
#include <SDL.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "fileward/allocation.h"
#include "framehost/runner.h"
#include "oxel_core/options.h"
#include "woxel/app.h"
#include "woxel/command_line.h"
#include "woxel/gpu.h"
#include "woxel/ipc.h"
#include "woxel/key_mender.h"
#include "woxel/recovery.h"
#include "woxel/window.h"

namespace {

constexpr std::uint32_t frames_per_second = 60;

// The arguments as the bytes they are: a file name is a name only as its exact bytes.
std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

// Nullopt when the folder is gone (or the call fails otherwise).
std::optional<std::string> working_directory() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::current_path(error);
  if (error || folder.empty()) {
    return std::nullopt;
  }
  return std::move(folder).native();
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

// Mesa's software renderer draws on the thread that asks instead of on a pool of its own. Most
// frames here redraw a few rows, and waking a pool for them costs more than the drawing:
// measured at 1280x800, a typed key took less than half the processor time, and a frame drawn
// whole about two thirds, in the same wall time. GPU drivers ignore the setting, and a user's
// own setting wins. It must be set before the first window loads the driver.
void draw_in_software_on_one_thread() { setenv("LP_NUM_THREADS", "0", 0); }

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
  draw_in_software_on_one_thread();
  woxel::CommandLine line = woxel::parse_command_line(arguments(argc, argv));
  // Absolute, the path names the same file in a running instance started elsewhere, and the
  // file keeps its name should this process ever change its folder.
  if (line.path) {
    line.path = woxel::absolute_path(*line.path, working_directory());
  }
  const auto embed = woxel::embed_window(line, std::getenv("XEMBED"));

  std::optional<woxel::ipc::Listener> listener;
  if (!embed) {
    const auto message = woxel::handoff_message(line);
    const auto* text = std::get_if<std::string>(&message);
    auto role = woxel::ipc::claim_instance(
        text != nullptr ? std::optional<std::string_view>(*text) : std::nullopt,
        woxel::ipc::process_environment());
    if (std::holds_alternative<woxel::ipc::Secondary>(role)) {
      return 0;
    }
    if (std::holds_alternative<woxel::ipc::Unsent>(role)) {
      const std::string why =
          woxel::refusal_line(line.path.value_or(""), std::get<woxel::HandoffRefusal>(message));
      std::fprintf(stderr, "%s\n", why.c_str());
      return 1;
    }
    listener = std::move(std::get<woxel::ipc::Primary>(role).listener);
  }
  // The file is read while the GL driver loads: nothing in making a workspace
  // touches SDL, GL or ImGui.
  const auto options_env = oxel_core::options::Env::from_process();
  std::promise<woxel::Workspace> reading;
  std::future<woxel::Workspace> first_workspace = reading.get_future();
  // Only the primary instance brings back what ended processes left: an embedded one shares the
  // journals' folder with the primary, whose journals it must not take.
  const bool recovers = !embed;
  auto gpu = woxel::SharedGpu::create([&reading, &path = line.path, &options_env, recovers] {
    try {
      auto workspace = woxel::Workspace::create(path, woxel::WindowOptions::load(options_env));
      const auto journals = woxel::recovery::folder(woxel::recovery::Env::from_process());
      if (recovers && journals) {
        woxel::recovery::offer(workspace, woxel::recovery::recover(*journals));
      }
      reading.set_value(std::move(workspace));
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
  woxel::App app{.focus_order = {},
                 .listener = std::move(listener),
                 .gpu = gpu,
                 .idle_pacing = {},
                 .options_env = options_env};
  framehost::run(std::move(app), *loop, frames_per_second,
                 first_window(std::move(first_workspace), embed, std::move(gpu)));
  return 0;
}
