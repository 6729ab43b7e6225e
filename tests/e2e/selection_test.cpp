// Selected text through the real program: on the accent's selection fill, text is drawn in the
// accent's colour for it, readable (WCAG contrast at least 4.5:1) in the dark and light themes,
// in the editor and in the fields of the go-to-line window and the find bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "test_support/image.h"
#include "woxel_driver.h"

namespace woxel_e2e {
namespace {

using test_support::Image;
using test_support::Rgb;

// Points of the client area, read off screenshots: the Settings menu's button in the top bar
// and its "Light" choice.
constexpr int settings_x = 95;
constexpr int settings_y = 10;
constexpr int light_x = 104;
constexpr int light_y = 54;

// WCAG 2 relative luminance of an sRGB colour.
double luminance(Rgb colour) {
  const auto linear = [](unsigned char byte) {
    const double c = byte / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.r) + 0.7152 * linear(colour.g) + 0.0722 * linear(colour.b);
}

double contrast(Rgb a, Rgb b) {
  const double x = luminance(a);
  const double y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

struct Measured {
  Rgb fill;
  // The strongest contrast of any pixel inside the fill against it: that of the text's ink.
  double contrast = 0;
  int width = 0;
};

// What selecting changed on screen: the commonest new colour is the selection's fill, and the
// text drawn on it is what inside the fill's bounds contrasts most with it. The bounds lose two
// pixels on each side, where a caret may stand.
std::optional<Measured> measure(const Image& before, const Image& after,
                                const test_support::WindowGeometry& window) {
  std::map<std::tuple<int, int, int>, int> counts;
  for (int y = window.y; y < window.y + window.height; ++y) {
    for (int x = window.x; x < window.x + window.width; ++x) {
      const Rgb now = after.pixel(x, y);
      if (now != before.pixel(x, y)) {
        ++counts[{now.r, now.g, now.b}];
      }
    }
  }
  if (counts.empty()) {
    return std::nullopt;
  }
  const auto commonest =
      std::max_element(counts.begin(), counts.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  const auto [r, g, b] = commonest->first;
  const Rgb fill{static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                 static_cast<unsigned char>(b)};
  int left = after.width, right = -1, top = after.height, bottom = -1;
  for (int y = window.y; y < window.y + window.height; ++y) {
    for (int x = window.x; x < window.x + window.width; ++x) {
      if (after.pixel(x, y) == fill && before.pixel(x, y) != fill) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  Measured measured{fill, 1.0, right - left + 1};
  for (int y = top; y <= bottom; ++y) {
    for (int x = left + 2; x <= right - 2; ++x) {
      measured.contrast = std::max(measured.contrast, contrast(after.pixel(x, y), fill));
    }
  }
  return measured;
}

class SelectionColours : public testing::Test {
 protected:
  std::optional<Image> still() {
    woxel.wait_until_still();
    return woxel.session().capture();
  }

  // Selects with `keys` and measures what changed.
  void expect_readable(const std::vector<std::string>& keys, const std::string& shot) {
    const auto before = still();
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(woxel.key(keys));
    const auto after = still();
    ASSERT_TRUE(after.has_value());
    woxel.screenshot(shot);
    const auto window = woxel.geometry();
    ASSERT_TRUE(window.has_value());
    const auto measured = measure(*before, *after, *window);
    ASSERT_TRUE(measured.has_value()) << "selecting changed nothing on screen";
    // At least a few cells of text were selected.
    EXPECT_GT(measured->width, 20);
    EXPECT_GE(measured->contrast, 4.5) << shot << ": fill " << int{measured->fill.r} << ","
                                       << int{measured->fill.g} << "," << int{measured->fill.b};
  }

  // The editor's text, the go-to-line field's and the find field's, each selected in turn.
  void check_every_field(const std::string& theme) {
    ASSERT_TRUE(woxel.click(first_cell_x, first_line_y));
    ASSERT_TRUE(woxel.key({"End"}));
    expect_readable({"shift+Home"}, theme + "-editor-selection");
    ASSERT_TRUE(woxel.key({"End", "ctrl+i"}));
    ASSERT_TRUE(woxel.type("12345"));
    expect_readable({"shift+Home"}, theme + "-goto-selection");
    ASSERT_TRUE(woxel.key({"Escape"}));
    woxel.wait_until_still();
    ASSERT_TRUE(woxel.key({"ctrl+f"}));
    woxel.wait_until_still();
    ASSERT_TRUE(woxel.type("MMMM"));
    expect_readable({"shift+Home"}, theme + "-find-selection");
    ASSERT_TRUE(woxel.key({"Escape"}));
    woxel.wait_until_still();
  }

  Woxel woxel;
};

TEST_F(SelectionColours, SelectedTextIsReadableInBothThemes) {
  const auto file = woxel.files().write("sel.txt", "MMMM#WWWW#HHHH\n");
  ASSERT_TRUE(woxel.start({file.string()}, window_title("sel.txt")));
  check_every_field("dark");
  ASSERT_TRUE(woxel.click(settings_x, settings_y));
  woxel.screenshot("settings-open");
  ASSERT_TRUE(woxel.click(light_x, light_y));
  ASSERT_TRUE(woxel.click(settings_x, settings_y));
  check_every_field("light");
  // Only the fields were typed into.
  EXPECT_EQ(woxel.title_now(), window_title("sel.txt"));
  EXPECT_EQ(woxel.errors(), "");
}

}  // namespace
}  // namespace woxel_e2e
