// The runner on a real X server with the toolkit's input queue behind it:
// keys typed by xdotool at its default speed all reach the frames, in order,
// each with its own modifiers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framehost/runner.h"
#include "test_support/window_manager.h"
#include "test_support/x_session.h"
#include "toolkit/context.h"
#include "toolkit/input.h"

namespace framehost {
namespace {

using namespace std::chrono_literals;
using toolkit::Key;
using toolkit::KeyPress;

// Fills the surface slot of the window map without drawing: frames here run through ImGui but are
// not rendered, so a new size has nothing to act on.
struct NoSurface {
  void configure(const SurfaceConfig& /*config*/) {}
};

// A window's ImGui context and input queue, as the application keeps them.
struct Recorder {
  // Declared before the queue, so it is destroyed after it. Both sit behind pointers, so their
  // addresses hold when a Recorder is moved into the map.
  std::unique_ptr<toolkit::Context> context = std::make_unique<toolkit::Context>();
  std::unique_ptr<toolkit::InputQueue> queue = std::make_unique<toolkit::InputQueue>();
};

using Map = Windows<NoSurface, Recorder>;

// What the loop's thread tells the thread that types.
struct Signals {
  // Written by the loop's thread and polled by the typist, the reverse of the flag below, hence
  // the atomics. It goes back to false when the focus is lost.
  std::atomic<bool> ready{false};  // focused for longer than the key block
  std::atomic<bool> typed{false};  // the typist is done, whatever happened
};

// The application is moved into run(), so what it records must live outside it: the pointers refer
// to locals of the test, which outlive the call.
struct RecordingApp {
  Signals* signals = nullptr;
  std::vector<KeyPress>* presses = nullptr;
  std::string* text = nullptr;
  Clock::time_point give_up;
  // Empty while the window has no focus; a new gain starts the measurement again.
  std::optional<Clock::time_point> focused_at;
  std::optional<Clock::time_point> typed_at;

  // Queues the event first and draws second, so a redraw's frame sees the input that arrived
  // before it. A window no longer in the map is ignored.
  void input(WindowId id, const SDL_Event& event, EventLoop& loop, Map& windows) {
    Map::Entry* entry = windows.find(id);
    if (entry == nullptr) {
      return;
    }
    note_focus(event);
    entry->second.queue->push(event);
    if (loop.is_redraw_request(event)) {
      frame(entry->second);
      // Ctrl+S is the last key typed and "helloworld" has no s, so an S at the end means the whole
      // sequence has arrived.
      const bool saved = !presses->empty() && presses->back().key == Key::S;
      // The typist may have failed; the presses it made come in a few frames.
      if (signals->typed && !typed_at) {
        typed_at = Clock::now();
      }
      // Five seconds after the typist is seen to be done, the loop stops even without the S, so
      // lost keys fail the comparison instead of hanging the test.
      const bool gave_up = typed_at && Clock::now() - *typed_at > 5s;
      if (saved || gave_up || Clock::now() > give_up) {
        loop.exit();
      }
    }
  }
  void present(Recorder& /*state*/, WindowData<NoSurface>& /*data*/) {
    // Keys sent within the block after a focus gain would be dropped by the runner, so the typist
    // is released only once the focus has lasted longer than that.
    if (focused_at && Clock::now() - *focused_at > KeyBlock::after_focus) {
      signals->ready = true;
    }
  }

  void note_focus(const SDL_Event& event) {
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
      focused_at = Clock::now();
    } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
      focused_at.reset();
      signals->ready = false;
    }
  }
  // Runs one ImGui frame without a renderer. NewFrame needs a display size and a built font atlas,
  // and asking for the atlas pixels builds it. Presses and text are collected before EndFrame
  // closes the frame.
  void frame(Recorder& recorder) {
    recorder.context->make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(320, 200);
    io.DeltaTime = 1.0F / 60;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    recorder.queue->begin_frame();
    ImGui::NewFrame();
    for (const KeyPress& press : toolkit::key_presses()) {
      presses->push_back(press);
    }
    *text += toolkit::typed_text();
    ImGui::EndFrame();
  }
};

TEST(KeyDelivery, EveryKeyTypedAtXdotoolsSpeedReachesTheFramesInOrder) {
  test_support::XSession session;
  ASSERT_EQ(session.error(), "");
  ASSERT_TRUE(test_support::wait_for_window_manager(session));
  // SDL reads both variables when its video starts, so they are set before the loop is created.
  setenv("DISPLAY", session.display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  auto loop = EventLoop::create();
  ASSERT_TRUE(loop.has_value()) << SDL_GetError();

  Signals signals;
  std::vector<KeyPress> presses;
  std::string text;
  const std::vector<std::string> keys = {"Return", "h", "e", "l", "l", "o",     "Return",
                                         "w",      "o", "r", "l", "d", "ctrl+s"};
  // A plain string is enough: the typist writes it and the test reads it only after the join.
  std::string typing_failure;
  // Both ways out set typed, or the loop would run on to its 60 second limit. If ready does not
  // come within 20 seconds the keys are typed anyway, and the comparison shows what was lost.
  std::thread typist([&] {
    const auto window = session.wait_for_window("^key-recorder$", test_support::deadline_in(30s));
    if (!window || !session.activate(*window)) {
      typing_failure = "the window never came up or took the focus";
      signals.typed = true;
      return;
    }
    const auto deadline = test_support::deadline_in(20s);
    while (!signals.ready && Clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
    if (!session.key(keys)) {
      typing_failure = "xdotool failed";
    }
    signals.typed = true;
  });
  RecordingApp app{&signals, &presses, &text, Clock::now() + 60s, std::nullopt, std::nullopt};
  run(std::move(app), *loop, 60, [](EventLoop&) {
    Map windows;
    WindowHandle window =
        share_window(SDL_CreateWindow("key-recorder", SDL_WINDOWPOS_UNDEFINED,
                                      SDL_WINDOWPOS_UNDEFINED, 320, 200, SDL_WINDOW_RESIZABLE));
    if (window) {
      windows.insert(WindowData<NoSurface>{window, NoSurface{}, SurfaceConfig{320, 200}},
                     Recorder{});
    }
    return windows;
  });
  typist.join();
  ASSERT_EQ(typing_failure, "");

  const toolkit::Mods none;
  toolkit::Mods ctrl;
  ctrl.ctrl = true;
  // Thirteen presses for thirteen typed names. Only the last carries ctrl, so a modifier leaking
  // to an earlier key fails here, as does a merged double l.
  const std::vector<std::pair<Key, toolkit::Mods>> expected = {
      {Key::Enter, none}, {Key::H, none},     {Key::E, none}, {Key::L, none}, {Key::L, none},
      {Key::O, none},     {Key::Enter, none}, {Key::W, none}, {Key::O, none}, {Key::R, none},
      {Key::L, none},     {Key::D, none},     {Key::S, ctrl}};
  std::vector<std::pair<Key, toolkit::Mods>> got;
  for (const KeyPress& press : presses) {
    got.emplace_back(press.key, press.mods);
  }
  EXPECT_EQ(got, expected);
  // Return and ctrl+s are presses that add no text.
  EXPECT_EQ(text, "helloworld");
}

}  // namespace
}  // namespace framehost
