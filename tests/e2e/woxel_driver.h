// The real woxel on a display of its own, driven as a person would: start it on files, wait for
// its window, press keys, and watch window titles, files on disk and the screen.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_support/image.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"
#include "test_support/window_manager.h"
#include "test_support/x_session.h"

namespace woxel_e2e {

using namespace std::chrono_literals;
using test_support::Deadline;
using test_support::deadline_in;

// Points of the client area of the window the window manager gives woxel (1000 by 700), read
// off screenshots of the dark theme.
// - Just inside the first cell of the text's first line, in a pane at the window's left edge.
inline constexpr int first_cell_x = 8;
inline constexpr int first_line_y = 59;
// - The second tab of the tab bar, when the first is titled "name.txt (1)".
inline constexpr int second_tab_x = 140;
inline constexpr int tab_y = 36;

// The separator between a window title's name and the program's name.
inline constexpr std::string_view dash = " \u2014 ";

inline std::string window_title(std::string_view name, bool modified = false) {
  return std::string(modified ? "*" : "") + std::string(name) + std::string(dash) + "woxel";
}

// Polls `done` every 20 ms until it holds or `deadline` passes; whether it held.
inline bool poll_until(const std::function<bool()>& done, Deadline deadline) {
  for (;;) {
    if (done()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
}

// The 64-bit FNV-1a hash of `bytes` as 16 lowercase hexadecimal digits: the name of a file's
// backup folder.
inline std::string fnv1a_hex(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 0x100000001b3ULL;
  }
  static constexpr char hex_digits[] = "0123456789abcdef";
  std::string hex(16, '0');
  for (int i = 15; i >= 0; --i) {
    hex[static_cast<std::size_t>(i)] = hex_digits[hash & 0xF];
    hash >>= 4;
  }
  return hex;
}

// Where test artifacts go: screenshots a person looks at after the run.
inline std::filesystem::path artifact(const std::string& name) {
  const std::filesystem::path folder = std::filesystem::path(WOXEL_BINARY_DIR) / "e2e-artifacts";
  std::filesystem::create_directories(folder);
  return folder / (name + ".png");
}

// One X session with woxel in it. HOME and every XDG folder lie inside the session's own folder,
// so options, positions, backups and the instance socket are the test's alone.
class Woxel {
 public:
  // Folder for the files the test edits.
  const test_support::TempDir& files() const { return files_; }
  std::filesystem::path home() const { return session_.directory() / "home"; }
  std::filesystem::path config() const { return home() / ".config"; }
  std::filesystem::path cache() const { return home() / ".cache"; }
  std::filesystem::path options_file() const { return config() / "oxel" / "options.conf"; }

  // Backup number `n` of `file` (an absolute, normal path).
  std::filesystem::path backup(const std::filesystem::path& file, int n) const {
    return cache() / "fileward" / fnv1a_hex(file.string()) /
           (file.filename().string() + "." + std::to_string(n));
  }

  // Starts woxel with `arguments`, waits for a window titled exactly `title`, activates it and
  // lets the runner's key block after the focus change pass.
  testing::AssertionResult start(const std::vector<std::string>& arguments,
                                 const std::string& title) {
    if (!session_.error().empty()) {
      return testing::AssertionFailure() << "no X session: " << session_.error();
    }
    if (!manager_ready_ && !(manager_ready_ = test_support::wait_for_window_manager(session_))) {
      return testing::AssertionFailure() << "the window manager did not start";
    }
    std::vector<std::string> argv{WOXEL_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (folder_) {
      argv.insert(argv.begin(), {"env", "-C", folder_->string()});
    }
    program_ = &session_.launch(argv);
    window_ = session_.wait_for_window("^" + regex_quoted(title) + "$", deadline_in(30s));
    if (!window_) {
      return testing::AssertionFailure()
             << "no window titled " << title << "; " << program_->stderr_text();
    }
    if (!wait_until_drawn()) {
      return testing::AssertionFailure() << "the window shows nothing; " << program_->stderr_text();
    }
    if (!session_.activate(*window_)) {
      return testing::AssertionFailure() << "the window did not take the focus";
    }
    // The runner holds key presses back for 50 ms after a focus change.
    std::this_thread::sleep_for(150ms);
    return testing::AssertionSuccess();
  }

  // As `start`, with woxel started in `folder` rather than in this process's working directory.
  testing::AssertionResult start_in(const std::filesystem::path& folder,
                                    const std::vector<std::string>& arguments,
                                    const std::string& title) {
    folder_ = folder;
    return start(arguments, title);
  }

  testing::AssertionResult key(const std::vector<std::string>& keys) const {
    return session_.key(keys) ? testing::AssertionSuccess()
                              : testing::AssertionFailure() << "xdotool failed on keys";
  }
  testing::AssertionResult type(std::string_view text) const {
    return session_.type(text) ? testing::AssertionSuccess()
                               : testing::AssertionFailure() << "xdotool failed typing " << text;
  }
  // Clicks at a point given relative to the window's client area as a person does: the pointer
  // rests there for a moment (widgets take a press only where the pointer already hovered in an
  // earlier frame), and the button is held for a moment.
  testing::AssertionResult click(int x, int y) const {
    const auto where = geometry();
    const auto text = [](int value) { return std::to_string(value); };
    const auto result =
        where ? session_.run({"xdotool", "mousemove", text(where->x + x), text(where->y + y),
                              "sleep", "0.1", "mousedown", "1", "sleep", "0.1", "mouseup", "1"})
              : std::nullopt;
    if (!result || result->status != 0) {
      return testing::AssertionFailure() << "no click at " << x << "," << y;
    }
    return testing::AssertionSuccess();
  }

  // Presses the left button at one point of the client area, moves in steps to another, and
  // releases it there, at a person's pace: widgets take a press only where the pointer already
  // hovered in an earlier frame, and a drag shows its drop place a frame after each move.
  testing::AssertionResult drag(int from_x, int from_y, int to_x, int to_y) const {
    const auto where = geometry();
    if (!where) {
      return testing::AssertionFailure() << "no window geometry";
    }
    const auto text = [](int value) { return std::to_string(value); };
    std::vector<std::string> argv{
        "xdotool",   "mousemove", text(where->x + from_x), text(where->y + from_y), "sleep", "0.1",
        "mousedown", "1"};
    constexpr int step_count = 8;
    for (int step = 1; step <= step_count; ++step) {
      argv.insert(argv.end(), {"sleep", "0.03", "mousemove",
                               text(where->x + from_x + (to_x - from_x) * step / step_count),
                               text(where->y + from_y + (to_y - from_y) * step / step_count)});
    }
    argv.insert(argv.end(), {"sleep", "0.1", "mouseup", "1"});
    const auto result = session_.run(argv);
    if (!result || result->status != 0) {
      return testing::AssertionFailure() << "xdotool failed to drag";
    }
    return testing::AssertionSuccess();
  }

  testing::AssertionResult wait_for_title(const std::string& title,
                                          Deadline deadline = deadline_in(10s)) const {
    if (poll_until([&] { return session_.window_title(*window_) == title; }, deadline)) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "title is " << title_now() << ", not " << title;
  }

  testing::AssertionResult wait_for_file(const std::filesystem::path& file,
                                         const std::string& content,
                                         Deadline deadline = deadline_in(10s)) const {
    std::string last;
    const auto same = [&] {
      last = test_support::read_file(file);
      return last == content;
    };
    if (poll_until(same, deadline)) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << file.filename() << " holds \"" << last << "\", not \""
                                       << content << "\"; " << errors();
  }

  // Ctrl+S, then the file must come to hold `content`.
  testing::AssertionResult save(const std::filesystem::path& file, const std::string& content) {
    if (!session_.key({"ctrl+s"})) {
      return testing::AssertionFailure() << "xdotool failed on ctrl+s";
    }
    return wait_for_file(file, content);
  }

  // Asks the window manager to close the window, as its close button does, and waits for the
  // program to end; its exit status.
  std::optional<int> close() {
    if (!window_ || !session_.close_window(*window_)) {
      return std::nullopt;
    }
    return program_->wait_exit(deadline_in(10s));
  }

  std::optional<test_support::WindowGeometry> geometry() const {
    return session_.window_geometry(*window_);
  }

  // The screen once `wanted` holds for it; nullopt when it does not by `deadline`.
  std::optional<test_support::Image> capture_until(
      const std::function<bool(const test_support::Image&)>& wanted,
      Deadline deadline = deadline_in(10s)) const {
    std::optional<test_support::Image> image;
    const bool found = poll_until(
        [&] {
          image = session_.capture();
          return image && wanted(*image);
        },
        deadline);
    return found ? image : std::nullopt;
  }

  // Waits until two captures in a row are the same, so that what the last input started has
  // come to rest (each capture lasts several frames); gives up after two seconds, since a
  // blinking caret can keep the screen changing.
  void wait_until_still() const {
    std::optional<test_support::Image> last;
    capture_until(
        [&](const test_support::Image& image) {
          const bool still = last && last->pixels == image.pixels;
          last = image;
          return still;
        },
        deadline_in(2s));
  }

  // Keeps the screen as an artifact named `name`, once it has come to rest.
  bool screenshot(const std::string& name) const {
    wait_until_still();
    return session_.screenshot(artifact(name));
  }

  std::string title_now() const {
    return window_ ? session_.window_title(*window_).value_or("(no title)") : "(no window)";
  }
  std::string errors() const { return program_ != nullptr ? program_->stderr_text() : ""; }
  test_support::XSession& session() { return session_; }
  test_support::Process& program() { return *program_; }
  test_support::WindowId window() const { return *window_; }

 private:
  // Waits until the window shows more than a plain fill: the program draws frames, so it also
  // handles the focus change that comes next without delay.
  bool wait_until_drawn() const {
    const auto drawn = [&](const test_support::Image& image) {
      const auto where = geometry();
      return where && test_support::distinct_colours(
                          image, {where->x, where->y, where->width, where->height}) > 10;
    };
    return capture_until(drawn, deadline_in(30s)).has_value();
  }

  static std::string regex_quoted(const std::string& text) {
    std::string quoted;
    for (const char c : text) {
      if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
        quoted += '\\';
      }
      quoted += c;
    }
    return quoted;
  }

  test_support::TempDir files_;
  test_support::XSession session_;
  bool manager_ready_ = false;
  test_support::Process* program_ = nullptr;
  std::optional<test_support::WindowId> window_;
  std::optional<std::filesystem::path> folder_;  // where `start_in` starts woxel
};

}  // namespace woxel_e2e
