// The install rules, carried out by `cmake --install` into a prefix of the test's own: the
// program, the menu entry, the icon it names and the syntax examples land where desktops and
// users look for them, and the entry and the icon pass the checks desktops apply.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/image.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace test_support {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path source_share = fs::path(WOXEL_SOURCE_DIR) / "share";
const fs::path entry_path = "share/applications/woxel.desktop";
const fs::path icon_path = "share/icons/hicolor/scalable/apps/woxel.svg";

std::optional<CommandResult> run(const std::vector<std::string>& argv) {
  return run_command(argv, {}, deadline_in(60s));
}

// What a failed command printed, for the failure message.
std::string printed(const std::optional<CommandResult>& result) {
  return result ? result->out + result->err : "the command did not run to its end";
}

// The `key=value` lines of the entry's [Desktop Entry] group.
std::map<std::string, std::string> entry_keys(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(text);
  bool in_group = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with('[')) {
      in_group = line == "[Desktop Entry]";
    } else if (in_group && !line.starts_with('#') && line.find('=') != std::string::npos) {
      const auto equals = line.find('=');
      keys[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return keys;
}

// The items of a `;`-separated list value.
std::vector<std::string> list_items(const std::string& value) {
  std::vector<std::string> items;
  std::istringstream parts(value);
  for (std::string item; std::getline(parts, item, ';');) {
    items.push_back(item);
  }
  return items;
}

bool contains(const std::vector<std::string>& items, const std::string& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    // DESTDIR would move everything below another root.
    const auto result = run_command(
        {CMAKE_COMMAND, "--install", WOXEL_BINARY_DIR, "--prefix", prefix.path().string()},
        {{"DESTDIR", std::nullopt}}, deadline_in(120s));
    ASSERT_TRUE(result && result->status == 0) << printed(result);
  }

  const TempDir prefix;
};

TEST_F(Install, PutsTheProgramTheEntryTheIconAndTheSyntaxExamplesInPlace) {
  const fs::path program = prefix.path() / "bin/woxel";
  struct stat info {};
  ASSERT_EQ(::stat(program.c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IXUSR, 0U);
  EXPECT_TRUE(read_file(program) == read_file(WOXEL_EXECUTABLE)) << "the installed program differs";

  EXPECT_EQ(read_file(prefix.path() / entry_path),
            read_file(source_share / "applications/woxel.desktop"));
  EXPECT_EQ(read_file(prefix.path() / icon_path), read_file(source_share / "icons/woxel.svg"));

  // Exactly the examples of the tree, unchanged.
  std::vector<std::string> examples;
  for (const auto& file : fs::directory_iterator(source_share / "syntax")) {
    examples.push_back(file.path().filename().string());
  }
  std::vector<std::string> installed;
  for (const auto& file : fs::directory_iterator(prefix.path() / "share/woxel/syntax")) {
    installed.push_back(file.path().filename().string());
    EXPECT_EQ(read_file(file.path()), read_file(source_share / "syntax" / file.path().filename()))
        << file.path();
  }
  std::sort(examples.begin(), examples.end());
  std::sort(installed.begin(), installed.end());
  EXPECT_FALSE(examples.empty());
  EXPECT_EQ(installed, examples);
}

TEST_F(Install, MenuEntryValidatesAndStartsTheInstalledProgramForTextFiles) {
  const fs::path entry = prefix.path() / entry_path;
  // The validator prints warnings (deprecated or unknown keys, categories) but still succeeds:
  // any output fails the test.
  const auto validated = run({"desktop-file-validate", entry.string()});
  ASSERT_TRUE(validated.has_value()) << "desktop-file-validate did not run";
  EXPECT_EQ(validated->status, 0);
  EXPECT_EQ(validated->out + validated->err, "");

  const auto keys = entry_keys(read_file(entry));
  const struct {
    const char* key;
    const char* value;
  } expected[] = {
      {"Type", "Application"}, {"Name", "woxel"},     {"Exec", "woxel %f"},
      {"Icon", "woxel"},       {"Terminal", "false"}, {"StartupWMClass", "woxel"},
  };
  for (const auto& [key, value] : expected) {
    EXPECT_EQ(keys.count(key) ? keys.at(key) : "(absent)", value) << key;
  }
  // The command and the icon are the names of what was installed beside the entry.
  const std::string exec = keys.count("Exec") ? keys.at("Exec") : "";
  EXPECT_TRUE(fs::is_regular_file(prefix.path() / "bin" / exec.substr(0, exec.find(' '))));
  EXPECT_EQ(fs::path(icon_path).stem(), keys.count("Icon") ? keys.at("Icon") : "");

  const auto categories = list_items(keys.count("Categories") ? keys.at("Categories") : "");
  EXPECT_TRUE(contains(categories, "TextEditor"));
  const auto types = list_items(keys.count("MimeType") ? keys.at("MimeType") : "");
  for (const char* type : {"text/plain", "text/markdown", "text/x-csrc", "text/x-python",
                           "application/x-shellscript"}) {
    EXPECT_TRUE(contains(types, type)) << type;
  }
}

TEST_F(Install, IconIsAnSvgThatDrawsAPageWithAmberLines) {
  const fs::path icon = prefix.path() / icon_path;
  const auto root = run({"xmllint", "--noout", "--xpath",
                         "concat(namespace-uri(/*), ' ', local-name(/*))", icon.string()});
  ASSERT_TRUE(root && root->status == 0) << printed(root);
  EXPECT_EQ(root->out, "http://www.w3.org/2000/svg svg\n");

  // Drawn at menu size by GdkPixbuf's SVG loader, which is how GTK menus load it, then laid on
  // white so the transparent surroundings show.
  const TempDir work;
  const fs::path png = work.path() / "icon.png";
  const fs::path ppm = work.path() / "icon.ppm";
  const auto drawn = run({"gdk-pixbuf-thumbnailer", "-s", "48", icon.string(), png.string()});
  ASSERT_TRUE(drawn && drawn->status == 0) << printed(drawn);
  const auto flat = run({"convert", png.string(), "-background", "white", "-flatten", "-depth", "8",
                         "ppm:" + ppm.string()});
  ASSERT_TRUE(flat && flat->status == 0) << printed(flat);
  const auto image = read_ppm(ppm);
  ASSERT_TRUE(image.has_value());
  ASSERT_EQ(image->width, 48);
  ASSERT_EQ(image->height, 48);

  const PixelRect all{0, 0, 48, 48};
  const std::size_t pixels = 48 * 48;
  const Rgb page{0x28, 0x27, 0x27};
  EXPECT_GT(count_pixels(*image, all, page), pixels / 5);
  // The lines of text, below the folded corner and inside the page's amber outline: about a
  // hundred pixels of the pure amber.
  const PixelRect text_lines{11, 13, 20, 25};
  EXPECT_GT(count_pixels(*image, text_lines, Rgb{0xF0, 0xA8, 0x30}), 50U);
  // The page stands clear of the corners.
  EXPECT_EQ(image->pixel(0, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(image->pixel(47, 47), (Rgb{255, 255, 255}));
}

}  // namespace
}  // namespace test_support
