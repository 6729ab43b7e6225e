// An X display of a test's own: Xvfb with openbox (configured with no key
// bindings), the programs a test starts on it, and xdotool, xwininfo and
// ImageMagick helpers that drive and watch them. Everything it started ends
// with it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_support/image.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

namespace test_support {

using WindowId = unsigned long;

struct XSessionOptions {
  int width = 1280;
  int height = 800;
  int first_display = 90;  // the displays from here upward are tried in turn
};

struct WindowGeometry {
  int x = 0;  // the client area's top left on the screen
  int y = 0;
  int width = 0;
  int height = 0;
};

// Helpers return false or nullopt when their tool fails or misses its
// deadline; none of them waits longer than a few seconds.
class XSession {
 public:
  explicit XSession(const XSessionOptions& options = {});
  // Ends the launched programs, then the window manager, then the server.
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // Empty when the display is up, else why it is not.
  const std::string& error() const { return error_; }
  // The display name, such as ":90".
  const std::string& display() const { return display_; }
  // The session's own folder: HOME and the XDG folders live below it.
  const std::filesystem::path& directory() const { return dir_.path(); }
  // What programs started in the session get over this process's environment:
  // DISPLAY, HOME and the XDG folders inside the session, X11 with software GL,
  // a UTF-8 locale.
  Environment environment() const;

  // Starts a program on the display; `extra` is applied over environment().
  // Its output goes to files in directory(); the session keeps it.
  Process& launch(const std::vector<std::string>& argv, const Environment& extra = {});
  // Runs an X client to its end on the display.
  std::optional<CommandResult> run(const std::vector<std::string>& argv,
                                   Deadline deadline = deadline_in(std::chrono::seconds(10))) const;
  // The server, the window manager and every launched program.
  std::vector<pid_t> pids() const;

  // The first visible window whose name matches the extended regular
  // expression `name_regex`, once there is one.
  std::optional<WindowId> wait_for_window(const std::string& name_regex, Deadline deadline) const;
  std::optional<std::string> window_title(WindowId window) const;
  std::optional<WindowGeometry> window_geometry(WindowId window) const;
  // The window that has the focus.
  std::optional<WindowId> active_window() const;
  // Waits until `window` has the focus.
  bool wait_for_active(WindowId window,
                       Deadline deadline = deadline_in(std::chrono::seconds(5))) const;
  // Asks the window manager to activate `window` and waits until it is.
  bool activate(WindowId window, Deadline deadline = deadline_in(std::chrono::seconds(5))) const;
  // Asks the window manager to close the window, as its close button does.
  bool close_window(WindowId window) const;

  // Input goes to the focused window, with xdotool's 12 ms between events.
  // Key names as xdotool takes them: "ctrl+q", "Return", "shift+Left".
  bool key(const std::vector<std::string>& keys) const;
  bool type(std::string_view text) const;
  bool move_pointer(int x, int y) const;
  // Button 1 is the left, 2 the middle, 3 the right; 4 and 5 turn the wheel.
  bool click(int x, int y, int button = 1) const;

  // The whole screen as a PNG file.
  bool screenshot(const std::filesystem::path& png) const;
  // The whole screen's pixels.
  std::optional<Image> capture() const;

 private:
  bool start_server(const XSessionOptions& options);
  bool start_window_manager();
  std::unique_ptr<Process> start(const std::vector<std::string>& argv, const Environment& extra,
                                 int pass_fd = -1);

  TempDir dir_;
  std::string display_;
  std::string error_;
  int started_ = 0;  // numbers the output files of started programs
  // Declared so that destruction ends clients before the window manager, and
  // the window manager before the server.
  std::unique_ptr<Process> server_;
  std::unique_ptr<Process> window_manager_;
  std::vector<std::unique_ptr<Process>> launched_;
};

}  // namespace test_support
