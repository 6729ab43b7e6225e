// What the end-to-end tests of prompts, tabs and windows read off the screen and the window
// list: whether a prompt shows in the middle of a window, whether its buttons flash, where the
// active tab is, which theme the text sheet wears, and which woxel windows are open.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support/image.h"
#include "test_support/x_session.h"
#include "woxel_driver.h"

namespace woxel_e2e {

using test_support::Image;
using test_support::PixelRect;
using test_support::Rgb;
using test_support::WindowGeometry;
using test_support::WindowId;
using test_support::XSession;

// A rectangle given in the window's client area, on the screen.
inline PixelRect in_window(const WindowGeometry& window, int x, int y, int width, int height) {
  return PixelRect{window.x + x, window.y + y, width, height};
}

// Calls `visit` with every pixel position of `area` that lies inside the image.
template <typename Visit>
void for_each_position(const Image& image, PixelRect area, Visit visit) {
  const int right = std::min(area.x + area.width, image.width);
  const int bottom = std::min(area.y + area.height, image.height);
  for (int y = std::max(area.y, 0); y < bottom; ++y) {
    for (int x = std::max(area.x, 0); x < right; ++x) {
      visit(x, y);
    }
  }
}

inline int channel_distance(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Pixels of `area` that differ between two captures of the same screen by more than a shade.
inline std::size_t changed_pixels(const Image& before, const Image& after, PixelRect area) {
  std::size_t count = 0;
  if (before.width != after.width || before.height != after.height) {
    return 0;
  }
  for_each_position(after, area, [&](int x, int y) {
    count += channel_distance(before.pixel(x, y), after.pixel(x, y)) > 8 ? 1 : 0;
  });
  return count;
}

// Pixels of `area` whose channels all pass `test`.
template <typename Test>
std::size_t count_where(const Image& image, PixelRect area, Test test) {
  std::size_t count = 0;
  for_each_position(image, area, [&](int x, int y) { count += test(image.pixel(x, y)) ? 1 : 0; });
  return count;
}

// The prompts sit at the centre of their pane, which with one pane is a little below the centre
// of the window (under the top bar and the tabs): a band across the middle holds their title, their
// question and their buttons, and nothing of a short file's text.
inline PixelRect prompt_area(const WindowGeometry& window) {
  constexpr int box_width = 280;
  constexpr int box_height = 120;
  return in_window(window, (window.width - box_width) / 2, (window.height - box_height) / 2,
                   box_width, box_height);
}

// A prompt covers most of the middle band, which is blank text sheet without one.
inline bool prompt_shows(const Image& baseline, const Image& now, const WindowGeometry& window) {
  const PixelRect area = prompt_area(window);
  return changed_pixels(baseline, now, area) >
         static_cast<std::size_t>(area.width * area.height / 3);
}

// Pure red ink: the changed-on-disk prompt's buttons while they flash. Nothing else of the dark
// theme is red.
inline std::size_t red_pixels(const Image& image, PixelRect area) {
  return count_where(image, area, [](Rgb p) { return p.r >= 180 && p.g <= 80 && p.b <= 80; });
}

// Ink of text on the dark theme's sheet.
inline std::size_t bright_pixels(const Image& image, PixelRect area) {
  return count_where(image, area, [](Rgb p) { return p.r + p.g + p.b > 3 * 120; });
}

// The screen position of the active tab's label, found by its ink: the active tab is the one
// whose title is drawn in the full accent colour (bright amber), the others in a dimmed one.
// `band` is the tab row, without its "+" button.
inline std::optional<std::pair<int, int>> active_tab(const Image& image, PixelRect band) {
  const auto amber = [](Rgb p) { return p.r >= 150 && p.r - p.b >= 90 && p.g >= p.b; };
  int brightest = 0;
  for_each_position(image, band, [&](int x, int y) {
    const Rgb p = image.pixel(x, y);
    brightest = amber(p) ? std::max<int>(brightest, p.r) : brightest;
  });
  std::optional<int> left;
  for_each_position(image, band, [&](int x, int y) {
    const Rgb p = image.pixel(x, y);
    if (amber(p) && p.r >= brightest - 30 && (!left || x < *left)) {
      left = x;
    }
  });
  if (!left) {
    return std::nullopt;
  }
  // A few pixels into the label, on the row's middle line.
  return std::pair{*left + 6, band.y + band.height / 2};
}

// The titles of the visible windows whose title ends with the program's name, by window.
inline std::map<WindowId, std::string> woxel_windows(const XSession& session) {
  std::map<WindowId, std::string> windows;
  const auto listed = session.run({"xdotool", "search", "--onlyvisible", "--class", "."});
  std::istringstream ids(listed && listed->status == 0 ? listed->out : std::string());
  for (WindowId id = 0; ids >> id;) {
    const auto title = session.window_title(id);
    if (title && title->ends_with(std::string(dash) + "woxel")) {
      windows[id] = *title;
    }
  }
  return windows;
}

inline std::string listed(const std::map<WindowId, std::string>& windows) {
  std::string text;
  for (const auto& [id, title] : windows) {
    text += (text.empty() ? "" : ", ") + std::to_string(id) + ": " + title;
  }
  return "[" + text + "]";
}

// Waits until the open woxel windows carry exactly `titles` (in any order); the windows then.
inline std::optional<std::map<WindowId, std::string>> wait_for_windows(
    const XSession& session, std::vector<std::string> titles,
    Deadline deadline = deadline_in(15s)) {
  std::sort(titles.begin(), titles.end());
  std::map<WindowId, std::string> windows;
  const auto match = [&] {
    windows = woxel_windows(session);
    std::vector<std::string> now;
    for (const auto& [id, title] : windows) {
      now.push_back(title);
    }
    std::sort(now.begin(), now.end());
    return now == titles;
  };
  if (!poll_until(match, deadline)) {
    return std::nullopt;
  }
  return windows;
}

// The window of `windows` titled `title`.
inline std::optional<WindowId> titled(const std::map<WindowId, std::string>& windows,
                                      const std::string& title) {
  for (const auto& [id, name] : windows) {
    if (name == title) {
      return id;
    }
  }
  return std::nullopt;
}

// Keeps `image` as the PNG file `png`, through a PPM file beside it.
inline bool save_png(const XSession& session, const Image& image,
                     const std::filesystem::path& png) {
  const std::filesystem::path ppm = png.string() + ".ppm";
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(image.pixels.data()),
              static_cast<std::streamsize>(image.pixels.size() * sizeof(Rgb)));
  }
  const auto converted = session.run({"convert", ppm.string(), png.string()});
  std::filesystem::remove(ppm);
  return converted && converted->status == 0;
}

// Gives `window` the focus and lets the runner's key block after a focus change pass.
inline testing::AssertionResult focus(const XSession& session, WindowId window) {
  if (!session.activate(window)) {
    return testing::AssertionFailure() << "window " << window << " did not take the focus";
  }
  std::this_thread::sleep_for(150ms);
  return testing::AssertionSuccess();
}

// Starts woxel a second time with `arguments`: it hands them to the running instance and ends.
inline testing::AssertionResult hand_off(XSession& session,
                                         const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{WOXEL_EXECUTABLE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  test_support::Process& second = session.launch(argv);
  const auto status = second.wait_exit(deadline_in(10s));
  if (status != 0) {
    return testing::AssertionFailure()
           << "the second start ended with " << (status ? std::to_string(*status) : "no exit")
           << "; " << second.stderr_text();
  }
  return testing::AssertionSuccess();
}

}  // namespace woxel_e2e
