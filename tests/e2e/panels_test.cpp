// The panels kit on a real display: a small program draws the top bar over a
// dock of three tabs in two rows, dark and light, and the screen's pixels must
// show the icons as glyphs and the amber accent on the active tabs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "dockwork/accent.h"
#include "test_support/image.h"
#include "test_support/process.h"
#include "test_support/x_session.h"
#include "toolkit/colour.h"

namespace {

using namespace std::chrono_literals;
namespace accent = dockwork::accent;
using test_support::Image;
using test_support::PixelRect;
using test_support::Rgb;
using toolkit::Colour;

// ---------------------------------------------------------------------------
// What the program reports and what the screen shows

struct TabReport {
  PixelRect rect;
  bool active = false;
};

struct GlyphReport {
  char32_t code_point = 0;
  PixelRect rect;
};

struct Report {
  std::vector<TabReport> tabs;
  std::vector<GlyphReport> glyphs;
};

// The pixels a rectangle given in window points covers on the screen.
PixelRect on_screen(const test_support::WindowGeometry& window, float x0, float y0, float x1,
                    float y1) {
  const int left = window.x + static_cast<int>(std::floor(x0));
  const int top = window.y + static_cast<int>(std::floor(y0));
  return PixelRect{left, top, window.x + static_cast<int>(std::ceil(x1)) - left,
                   window.y + static_cast<int>(std::ceil(y1)) - top};
}

// The program's "tab x0 y0 x1 y1 active" and "glyph HEX x0 y0 x1 y1" lines.
Report parse_report(const std::string& text, const test_support::WindowGeometry& window) {
  Report report;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (kind == "tab") {
      int active = 0;
      words >> x0 >> y0 >> x1 >> y1 >> active;
      report.tabs.push_back(TabReport{on_screen(window, x0, y0, x1, y1), active == 1});
    } else if (kind == "glyph") {
      unsigned code_point = 0;
      words >> std::hex >> code_point >> std::dec >> x0 >> y0 >> x1 >> y1;
      report.glyphs.push_back(GlyphReport{code_point, on_screen(window, x0, y0, x1, y1)});
    }
  }
  return report;
}

std::string hex(char32_t code_point) {
  std::ostringstream out;
  out << std::uppercase << std::hex << static_cast<unsigned>(code_point);
  return out.str();
}

int channel_distance(Rgb pixel, Colour colour) {
  return std::max(
      {std::abs(pixel.r - colour.r), std::abs(pixel.g - colour.g), std::abs(pixel.b - colour.b)});
}

std::size_t count_near(const Image& image, PixelRect area, Colour colour, int tolerance) {
  std::size_t count = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      count += channel_distance(image.pixel(x, y), colour) <= tolerance ? 1 : 0;
    }
  }
  return count;
}

// The colour most pixels of `area` have.
Colour commonest(const Image& image, PixelRect area) {
  std::map<std::tuple<int, int, int>, int> counts;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      const Rgb p = image.pixel(x, y);
      ++counts[{p.r, p.g, p.b}];
    }
  }
  const auto top = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
    return a.second < b.second;
  });
  const auto [r, g, b] = top->first;
  return Colour{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                static_cast<std::uint8_t>(b), 255};
}

// The pixels of a glyph's rectangle that stand out from its background (the
// rectangle's commonest colour), as offsets from its top left corner.
std::set<std::pair<int, int>> ink(const Image& image, PixelRect area) {
  const Colour background = commonest(image, area);
  std::set<std::pair<int, int>> mask;
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      if (channel_distance(image.pixel(area.x + x, area.y + y), background) > 48) {
        mask.emplace(x, y);
      }
    }
  }
  return mask;
}

// The share of the inked pixels of either glyph that only one of them inks:
// 0 for two identical marks, such as the same fallback box twice.
double difference(const std::set<std::pair<int, int>>& a, const std::set<std::pair<int, int>>& b) {
  std::vector<std::pair<int, int>> only_one;
  std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(),
                                std::back_inserter(only_one));
  std::set<std::pair<int, int>> either = a;
  either.insert(b.begin(), b.end());
  return either.empty() ? 0 : static_cast<double>(only_one.size()) / either.size();
}

// A binary PPM of `area`, for ImageMagick to turn into a PNG.
bool write_ppm(const Image& image, PixelRect area, const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << area.width << ' ' << area.height << "\n255\n";
  for (int y = area.y; y < area.y + area.height; ++y) {
    out.write(reinterpret_cast<const char*>(&image.pixels[y * image.width + area.x]),
              static_cast<std::streamsize>(area.width * sizeof(Rgb)));
  }
  return static_cast<bool>(out);
}

// ---------------------------------------------------------------------------
// Taking the screenshots

struct Shot {
  Image image;
  PixelRect window;
  Report report;
};

const char* base_name(accent::Base base) { return base == accent::Base::Dark ? "dark" : "light"; }

// Waits until the program has printed its whole report.
std::optional<std::string> wait_for_report(test_support::Process& program,
                                           test_support::Deadline deadline) {
  for (;;) {
    std::string text = program.stdout_text();
    if (text.find("ready\n") != std::string::npos) {
      return text;
    }
    if (!program.running() || std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(20ms);
  }
}

// Captures the screen until the window's pixels are drawn and the same in two
// captures in a row, so the picture is a settled frame.
std::optional<Image> settled_capture(const test_support::XSession& session, PixelRect window,
                                     test_support::Deadline deadline) {
  std::optional<Image> previous;
  while (std::chrono::steady_clock::now() < deadline) {
    auto image = session.capture();
    if (!image) {
      continue;
    }
    if (previous && test_support::distinct_colours(*image, window) > 8 &&
        image->pixels == previous->pixels) {
      return image;
    }
    previous = std::move(image);
  }
  return std::nullopt;
}

// Runs the program in `base` on the session's display and captures its window
// once drawn, saved as `<base>.png` in the session's folder and as
// /tmp/panels-<base>.png; nullopt after a failed assertion.
std::optional<Shot> shoot(test_support::XSession& session, accent::Base base) {
  std::vector<std::string> argv{PANELS_DEMO, "--seconds", "60"};
  if (base == accent::Base::Light) {
    argv.emplace_back("--light");
  }
  test_support::Process& program = session.launch(argv);
  const auto window = session.wait_for_window("^panels demo " + std::string(base_name(base)) + "$",
                                              test_support::deadline_in(20s));
  const auto geometry = window ? session.window_geometry(*window) : std::nullopt;
  const auto report = wait_for_report(program, test_support::deadline_in(20s));
  EXPECT_TRUE(geometry && report) << program.stderr_text();
  if (!geometry || !report) {
    return std::nullopt;
  }
  const PixelRect area{geometry->x, geometry->y, geometry->width, geometry->height};
  auto image = settled_capture(session, area, test_support::deadline_in(20s));
  EXPECT_TRUE(image.has_value());
  if (!image) {
    return std::nullopt;
  }
  const std::string name = base_name(base);
  const auto ppm = session.directory() / (name + ".ppm");
  const auto png = session.directory() / (name + ".png");
  EXPECT_TRUE(write_ppm(*image, area, ppm));
  const auto converted = session.run({"convert", ppm.string(), png.string()});
  EXPECT_TRUE(converted && converted->status == 0);
  std::error_code error;
  std::filesystem::copy_file(png, "/tmp/panels-" + name + ".png",
                             std::filesystem::copy_options::overwrite_existing, error);
  EXPECT_FALSE(error) << error.message();
  EXPECT_EQ(program.kill(), 0) << program.stderr_text();  // SDL turns SIGTERM into a quit
  return Shot{std::move(*image), area, parse_report(*report, *geometry)};
}

// Both themes are shot once for all the tests here, in one X session; the
// pointer rests outside the window so that no tab shows as hovered.
class PanelsDemo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const test_support::XSessionOptions options{.width = 960, .height = 600};
    test_support::XSession session(options);
    ASSERT_EQ(session.error(), "");
    ASSERT_TRUE(session.move_pointer(options.width - 1, options.height - 1));
    dark_ = shoot(session, accent::Base::Dark);
    light_ = shoot(session, accent::Base::Light);
  }
  static void TearDownTestSuite() {
    dark_.reset();
    light_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(dark_.has_value());
    ASSERT_TRUE(light_.has_value());
  }

  static const Shot& shot(accent::Base base) {
    return base == accent::Base::Dark ? *dark_ : *light_;
  }

  static inline std::optional<Shot> dark_;
  static inline std::optional<Shot> light_;
};

constexpr accent::Base bases[] = {accent::Base::Dark, accent::Base::Light};

// ---------------------------------------------------------------------------
// The tests

TEST_F(PanelsDemo, ActiveTabsCarryTheAmberAccent) {
  // The accent the dock takes, as stated for Amber at full vividness.
  const struct {
    accent::Base base;
    Colour stated;
  } cases[] = {{accent::Base::Dark, Colour{0xE0, 0xBD, 0x36, 255}},
               {accent::Base::Light, Colour{0x7F, 0x6A, 0x1B, 255}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(base_name(c.base));
    const Colour title = accent::accent(accent::Tone::Amber, c.base, 1.0F);
    const Colour fill = accent::tinted(accent::Tone::Amber, c.base, 1.0F);
    EXPECT_LE(channel_distance(Rgb{title.r, title.g, title.b}, c.stated), 1);
    const Shot& s = shot(c.base);
    ASSERT_EQ(s.report.tabs.size(), 3U);
    std::set<int> rows;
    int active = 0;
    for (const TabReport& tab : s.report.tabs) {
      rows.insert(tab.rect.y);
      const auto area = static_cast<std::size_t>(tab.rect.width * tab.rect.height);
      const std::size_t filled = count_near(s.image, tab.rect, fill, 2);
      const std::size_t lettered = count_near(s.image, tab.rect, title, 12);
      if (tab.active) {
        ++active;
        EXPECT_GE(filled, area / 2) << "tab at " << tab.rect.x << "," << tab.rect.y;
        EXPECT_GE(lettered, 4U) << "tab at " << tab.rect.x << "," << tab.rect.y;
      } else {
        EXPECT_LE(filled, area / 20) << "tab at " << tab.rect.x << "," << tab.rect.y;
        EXPECT_EQ(lettered, 0U) << "tab at " << tab.rect.x << "," << tab.rect.y;
      }
    }
    EXPECT_EQ(active, 2);  // one per row
    EXPECT_EQ(rows.size(), 2U);
  }
}

TEST_F(PanelsDemo, TopBarIconsAreGlyphsNotFallbackMarks) {
  // The File, Tabs and windows, Search and Settings menus, the save, undo, redo
  // and open tool buttons and the close button.
  const char32_t bar_icons[] = {0x1F5C0, 0x1F5D6, 0x1F50E, 0x26ED, 0x1F4BE,
                                0x27F2,  0x27F3,  0x1F4C2, 0x2716};
  for (const accent::Base base : bases) {
    SCOPED_TRACE(base_name(base));
    const Shot& s = shot(base);
    std::map<char32_t, std::set<std::pair<int, int>>> marks;
    for (const GlyphReport& glyph : s.report.glyphs) {
      EXPECT_FALSE(marks.contains(glyph.code_point)) << "U+" << hex(glyph.code_point);
      marks[glyph.code_point] = ink(s.image, glyph.rect);
      const auto area = static_cast<std::size_t>(glyph.rect.width * glyph.rect.height);
      EXPECT_GE(marks[glyph.code_point].size(), 10U) << "U+" << hex(glyph.code_point);
      EXPECT_LE(marks[glyph.code_point].size(), area * 3 / 4) << "U+" << hex(glyph.code_point);
    }
    // The shortcut list's tool button is a question mark of the text font, the
    // mark a missing glyph might be drawn as.
    ASSERT_TRUE(marks.contains(U'?'));
    for (const char32_t icon : bar_icons) {
      ASSERT_TRUE(marks.contains(icon)) << "U+" << hex(icon);
      for (const auto& [other, mark] : marks) {
        if (other != icon) {
          EXPECT_GE(difference(marks[icon], mark), 0.25)
              << "U+" << hex(icon) << " looks like U+" << hex(other);
        }
      }
    }
  }
}

TEST_F(PanelsDemo, LightAndDarkBackgroundsDiffer) {
  for (const accent::Base base : bases) {
    SCOPED_TRACE(base_name(base));
    const Shot& s = shot(base);
    // Most of the window is the panes' background.
    const Colour background = commonest(s.image, s.window);
    const Colour panel = accent::dressed(base, 1.0F).visuals.panel_fill;
    EXPECT_LE(channel_distance(Rgb{background.r, background.g, background.b}, panel), 2);
  }
  const Colour dark = commonest(dark_->image, dark_->window);
  const Colour light = commonest(light_->image, light_->window);
  EXPECT_LT(accent::luminance(dark), 0.1);
  EXPECT_GT(accent::luminance(light), 0.5);
  EXPECT_GT(accent::contrast_ratio(accent::luminance(dark), accent::luminance(light)), 7.0);
}

}  // namespace
