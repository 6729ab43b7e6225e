#include "woxel/native_dialog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace {

using woxel::DialogPurpose;

TEST(ZenityArguments, PassOnlyThePurposeAndTheStartingDirectory) {
  struct Case {
    DialogPurpose purpose;
    const char* start_dir;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {DialogPurpose::Open, "/home/u", {"zenity", "--file-selection", "--filename=/home/u/"}},
      {DialogPurpose::Save,
       "/home/u/",
       {"zenity", "--file-selection", "--save", "--filename=/home/u/"}},
      {DialogPurpose::Open, "/", {"zenity", "--file-selection", "--filename=/"}},
      {DialogPurpose::Save,
       "my dir",
       {"zenity", "--file-selection", "--save", "--filename=my dir/"}},
      {DialogPurpose::Open, "", {"zenity", "--file-selection"}},
      {DialogPurpose::Save, "", {"zenity", "--file-selection", "--save"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(woxel::zenity_arguments(c.purpose, c.start_dir), c.expected) << c.start_dir;
  }
}

// Without any display neither GTK nor zenity can show a dialog: the command counts as cancelled,
// and neither library may write its own complaints to the standard streams. Runs in a child so
// that the environment and the standard streams can be changed freely.
TEST(NativeDialog, WithoutADisplayCancelsSilently) {
  test_support::TempDir dir;
  const auto streams = dir.path() / "streams";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_BACKEND", "x11", 1);
    const int out = ::open(streams.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(out, STDERR_FILENO) < 0) {
      ::_exit(3);
    }
    woxel::NativeDialog dialog;
    const bool opened = dialog.open_file(dir.path()).has_value();
    const bool saved = dialog.save_file("").has_value();
    ::_exit(opened || saved ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a dialog without a display returned a path";
  EXPECT_EQ(test_support::read_file(streams), "");
}

}  // namespace
