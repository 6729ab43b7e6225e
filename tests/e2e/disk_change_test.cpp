// Another program writes a file woxel shows: an unmodified view quietly takes the new text, a
// modified one asks "File changed on disk", refuses an answer given before the prompt was seen
// for half a second, and then reloads, merges or overwrites as answered.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "screen_reading.h"
#include "test_support/temp_dir.h"
#include "woxel_driver.h"

namespace woxel_e2e {
namespace {

// How the other program puts its version on disk.
enum class Write {
  InPlace,  // truncates the file and writes into it
  Replace,  // writes a new file beside it and renames that over it
};

void write_as_other_program(const std::filesystem::path& file, std::string_view content,
                            Write how) {
  const std::filesystem::path target =
      how == Write::InPlace ? file : std::filesystem::path(file.string() + ".other");
  std::ofstream(target, std::ios::binary | std::ios::trunc) << content;
  if (how == Write::Replace) {
    std::filesystem::rename(target, file);
  }
}

// The rows of the second and third lines of text, where a one-line file has no ink.
PixelRect lower_lines(const WindowGeometry& window) { return in_window(window, 0, 70, 400, 40); }

struct QuietCase {
  const char* name;
  Write how;
};

void PrintTo(const QuietCase& c, std::ostream* out) { *out << c.name; }

class UnmodifiedView : public testing::TestWithParam<QuietCase> {};

TEST_P(UnmodifiedView, TakesTheOtherProgramsTextWithoutAsking) {
  Woxel woxel;
  const auto file = woxel.files().write("notes.txt", "first\n");
  ASSERT_TRUE(woxel.start({file.string()}, window_title("notes.txt")));
  const auto window = woxel.geometry();
  ASSERT_TRUE(window.has_value());
  const auto before = woxel.session().capture();
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(bright_pixels(*before, lower_lines(*window)), 0U);

  const std::string theirs = "first\nsecond line\nthird line\n";
  write_as_other_program(file, theirs, GetParam().how);
  const auto shown = woxel.capture_until(
      [&](const Image& image) { return bright_pixels(image, lower_lines(*window)) > 50; });
  ASSERT_TRUE(shown.has_value()) << "the view never showed the new lines";
  EXPECT_FALSE(prompt_shows(*before, *shown, *window));
  EXPECT_EQ(woxel.title_now(), window_title("notes.txt"));

  ASSERT_TRUE(woxel.key({"ctrl+Home"}));
  ASSERT_TRUE(woxel.type("X"));
  EXPECT_TRUE(woxel.save(file, "X" + theirs));
  EXPECT_EQ(woxel.errors(), "");
}

const QuietCase quiet_cases[] = {
    {"written_in_place", Write::InPlace},
    {"replaced_by_rename", Write::Replace},
};

std::string quiet_name(const testing::TestParamInfo<QuietCase>& tested) {
  return tested.param.name;
}

INSTANTIATE_TEST_SUITE_P(DiskChange, UnmodifiedView, testing::ValuesIn(quiet_cases), quiet_name);

// What a step of a conflict case does.
enum class Act {
  Prompt,     // the prompt shows
  EarlyR,     // presses R at once: the buttons flash (kept as an artifact named text, if any)
  WaitGuard,  // lets the prompt stand long enough to take answers
  Key,        // presses keys (text: one xdotool key name)
  Type,       // types text
  Modified,   // the title carries the modified mark
  Clean,      // the title has lost it
  Save,       // Ctrl+S, then the file holds text
  File,       // the file holds text
  Backup,     // backup number 1 holds text
  Shot,       // keeps the screen as an artifact named text (slow: not before an early R)
};

struct Step {
  Act act;
  std::string text = {};
};

struct ConflictCase {
  const char* name;
  std::vector<Step> steps;
};

void PrintTo(const ConflictCase& c, std::ostream* out) { *out << c.name; }

// The user's and the other program's changes touch different lines, so they merge.
const std::string original_text = "alpha\nbeta\ngamma\n";
const std::string ours_text = "1alpha\nbeta\ngamma\n";
const std::string theirs_text = "alpha\nbeta\ngamma\ndelta\n";
const std::string merged_text = "1alpha\nbeta\ngamma\ndelta\n";

const ConflictCase conflict_cases[] = {
    // R pressed before the prompt stood for half a second only flashes the buttons: the text
    // keeps the user's change and the file the other program's version. Later, R reloads.
    {"reload",
     {{Act::EarlyR, "changed-on-disk-flashing"},
      {Act::Modified},
      {Act::File, theirs_text},
      {Act::WaitGuard},
      {Act::Key, "r"},
      {Act::Clean},
      {Act::Key, "ctrl+Home"},
      {Act::Type, "X"},
      {Act::Save, "X" + theirs_text}}},
    // The merged text is the content, still to be saved; the M reaches no text.
    {"merge",
     {{Act::Prompt},
      {Act::Shot, "changed-on-disk-prompt"},
      {Act::WaitGuard},
      {Act::Key, "m"},
      {Act::Modified},
      {Act::Save, merged_text}}},
    // The early R left the user's text exactly as it was, which the overwrite writes out; the
    // other program's version is kept as backup number 1.
    {"overwrite",
     {{Act::EarlyR},
      {Act::WaitGuard},
      {Act::Key, "o"},
      {Act::File, ours_text},
      {Act::Clean},
      {Act::Backup, theirs_text}}},
};

class ModifiedView : public testing::TestWithParam<ConflictCase> {
 protected:
  // Starts woxel on notes.txt, changes its text and lets the other program write its version.
  testing::AssertionResult conflict() {
    file_ = woxel_.files().write("notes.txt", original_text);
    if (auto started = woxel_.start({file_.string()}, window_title("notes.txt")); !started) {
      return started;
    }
    const auto window = woxel_.geometry();
    if (!window || !woxel_.type("1") || !woxel_.wait_for_title(window_title("notes.txt", true))) {
      return testing::AssertionFailure() << "the text did not change; " << woxel_.title_now();
    }
    window_ = *window;
    before_ = woxel_.session().capture();
    if (!before_) {
      return testing::AssertionFailure() << "no screen capture";
    }
    write_as_other_program(file_, theirs_text, Write::Replace);
    written_ = std::chrono::steady_clock::now();
    return testing::AssertionSuccess();
  }

  testing::AssertionResult perform(const Step& step) {
    switch (step.act) {
      case Act::Prompt:
        return prompt();
      case Act::EarlyR:
        return flashes(step.text);
      case Act::WaitGuard:
        // The prompt takes answers once it has stood for half a second since the last early
        // answer; a late R of the flashing step may reach a busy program's frame some time
        // after it was pressed, so the wait leaves room for that.
        std::this_thread::sleep_for(1500ms);
        return testing::AssertionSuccess();
      case Act::Key:
        return woxel_.key({step.text});
      case Act::Type:
        return woxel_.type(step.text);
      case Act::Modified:
        return woxel_.wait_for_title(window_title("notes.txt", true));
      case Act::Clean:
        return woxel_.wait_for_title(window_title("notes.txt"));
      case Act::Save:
        return woxel_.save(file_, step.text);
      case Act::File:
        return woxel_.wait_for_file(file_, step.text);
      case Act::Backup:
        return woxel_.wait_for_file(woxel_.backup(file_, 1), step.text);
      case Act::Shot:
        return woxel_.screenshot(step.text) ? testing::AssertionSuccess()
                                            : testing::AssertionFailure() << "no screenshot";
    }
    return testing::AssertionFailure() << "unknown step";
  }

  testing::AssertionResult prompt() {
    if (!woxel_.capture_until(
            [&](const Image& image) { return prompt_shows(*before_, image, window_); })) {
      return testing::AssertionFailure() << "no prompt; " << woxel_.errors();
    }
    return testing::AssertionSuccess();
  }

  // R pressed while the prompt is new is refused: the buttons turn red for 0.3 s and the half
  // second starts again. A screen capture can take longer than the red lasts, so R is pressed
  // again every 200 ms, each press refused like the first, until a capture shows the red.
  testing::AssertionResult flashes(const std::string& artifact_name) {
    // The watcher reports a write at once; this leaves its thread time to run, so that the
    // frame that reads R has polled the change and shows the prompt. Waiting to see the prompt
    // first would take captures long enough to use up the half second.
    std::this_thread::sleep_until(written_ + 100ms);
    const XSession& session = woxel_.session();
    std::jthread presser([&session](const std::stop_token& stop) {
      while (!stop.stop_requested()) {
        session.key({"r"});
        std::this_thread::sleep_for(200ms);
      }
    });
    const PixelRect area = prompt_area(window_);
    const auto red = woxel_.capture_until(
        [&](const Image& image) { return red_pixels(image, area) > 10; }, deadline_in(3s));
    presser.request_stop();
    presser.join();
    if (!red) {
      return testing::AssertionFailure()
             << "the buttons never flashed red; title " << woxel_.title_now();
    }
    if (!artifact_name.empty()) {
      save_png(session, *red, artifact(artifact_name));
    }
    return testing::AssertionSuccess();
  }

  Woxel woxel_;
  std::filesystem::path file_;
  WindowGeometry window_;
  std::optional<Image> before_;
  std::chrono::steady_clock::time_point written_;
};

TEST_P(ModifiedView, AsksAndDoesWhatTheAnswerSays) {
  const ConflictCase& c = GetParam();
  ASSERT_TRUE(conflict());
  for (const Step& step : c.steps) {
    ASSERT_TRUE(perform(step)) << "at step " << static_cast<int>(step.act) << " " << step.text;
  }
  EXPECT_EQ(woxel_.errors(), "");
}

std::string conflict_name(const testing::TestParamInfo<ConflictCase>& tested) {
  return tested.param.name;
}

INSTANTIATE_TEST_SUITE_P(DiskChange, ModifiedView, testing::ValuesIn(conflict_cases),
                         conflict_name);

}  // namespace
}  // namespace woxel_e2e
