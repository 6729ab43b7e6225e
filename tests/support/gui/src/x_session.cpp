#include "test_support/x_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

namespace test_support {

namespace {

using namespace std::chrono_literals;

// Openbox's stock configuration binds Ctrl+Alt+arrows and Shift+Alt+arrows,
// which the editor needs, so the session's window manager binds no keys at
// all. A press anywhere in a window focuses and raises it, as on a desktop.
// There is no binding in the "Frame" context: openbox applies that context to the client area
// too, and a binding there keeps every button press from reaching the program.
constexpr std::string_view openbox_configuration = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <desktops><number>1</number></desktops>
  <keyboard></keyboard>
  <mouse>
    <dragThreshold>8</dragThreshold>
    <doubleClickTime>200</doubleClickTime>
    <context name="Client">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Middle" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Right" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
    </context>
    <context name="Titlebar">
      <mousebind button="Left" action="Press"><action name="Focus"/><action name="Raise"/></mousebind>
      <mousebind button="Left" action="Drag"><action name="Move"/></mousebind>
    </context>
  </mouse>
</openbox_config>
)";

// With no descriptors to watch, poll() merely sleeps for 20 ms.
void pause_between_polls() { poll(nullptr, 0, 20); }

// Either trace of a server is enough to skip the number. The number can still be taken right after
// this check, which start_server() handles by going on to the next one.
bool display_in_use(int number) {
  const std::string n = std::to_string(number);
  return std::filesystem::exists("/tmp/.X" + n + "-lock") ||
         std::filesystem::exists("/tmp/.X11-unix/X" + n);
}

// The first line written to `fd` before `deadline`; nullopt at end of file or
// when the deadline passes.
std::optional<std::string> read_line(int fd, Deadline deadline) {
  std::string line;
  for (;;) {
    // Worked out anew for each byte, so that a slow writer cannot stretch the deadline. The check
    // for zero or less matters because a negative timeout makes poll() wait without end.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
      return std::nullopt;
    }
    char c = 0;
    // A line cut short by end of file counts as no line, even if some characters had arrived.
    if (read(fd, &c, 1) != 1) {
      return std::nullopt;
    }
    if (c == '\n') {
      return line;
    }
    line += c;
  }
}

std::optional<WindowId> parse_window_id(std::string_view text) {
  WindowId id = 0;
  // Reads decimal digits and stops at the first other character, so the newline after a tool's
  // output does no harm: "4194307\n" gives 4194307. Text that does not start with a digit gives
  // nullopt.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end == text.data()) {
    return std::nullopt;
  }
  return id;
}

// The number after `label` in xwininfo's report.
std::optional<int> xwininfo_field(const std::string& report, std::string_view label) {
  // The search is case-sensitive, which keeps "Width:" from matching xwininfo's "Border width:"
  // line.
  const auto at = report.find(label);
  if (at == std::string::npos) {
    return std::nullopt;
  }
  std::istringstream in(report.substr(at + label.size()));
  int value = 0;
  if (!(in >> value)) {
    return std::nullopt;
  }
  return value;
}

// A tool that gave no result counts the same as one that exited with an error.
bool succeeded(const std::optional<CommandResult>& result) { return result && result->status == 0; }

}  // namespace

XSession::XSession(const XSessionOptions& options) {
  for (const char* folder : {"home/.config", "home/.local/share", "home/.local/state",
                             "home/.cache", "runtime", "openbox"}) {
    std::filesystem::create_directories(directory() / folder);
  }
  // The XDG runtime folder has to be accessible to its owner alone, whatever the umask left it
  // with.
  chmod((directory() / "runtime").c_str(), 0700);
  if (start_server(options)) {
    start_window_manager();
  }
}

// The members' own order would do the same; the calls spell it out. dir_ is declared first and so
// goes last, since the processes write their output there.
XSession::~XSession() {
  launched_.clear();
  window_manager_.reset();
  server_.reset();
}

// Built anew on each call, because display_ stays empty until start_server() has learnt the
// number.
Environment XSession::environment() const {
  const std::filesystem::path home = directory() / "home";
  return {
      {"DISPLAY", display_},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"XAUTHORITY", std::nullopt},
      {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
      {"SDL_VIDEODRIVER", "x11"},
      {"LIBGL_ALWAYS_SOFTWARE", "1"},
      {"NO_AT_BRIDGE", "1"},
      {"LC_ALL", "C.UTF-8"},
      {"HOME", home.string()},
      {"XDG_CONFIG_HOME", (home / ".config").string()},
      {"XDG_DATA_HOME", (home / ".local/share").string()},
      {"XDG_STATE_HOME", (home / ".local/state").string()},
      {"XDG_CACHE_HOME", (home / ".cache").string()},
      {"XDG_RUNTIME_DIR", (directory() / "runtime").string()},
  };
}

std::unique_ptr<Process> XSession::start(const std::vector<std::string>& argv,
                                         const Environment& extra, int pass_fd) {
  Environment environment_for_child = environment();
  // Placed after the session's own entries so that `extra` is applied over them.
  environment_for_child.insert(environment_for_child.end(), extra.begin(), extra.end());
  const std::string name = std::filesystem::path(argv.empty() ? "none" : argv[0]).filename();
  // The running number keeps repeated starts of one program apart: "/usr/bin/tool" started third
  // writes to tool-3.out and tool-3.err.
  const std::filesystem::path output = directory() / (name + "-" + std::to_string(++started_));
  return std::make_unique<Process>(Launch{argv, environment_for_child, output.string() + ".out",
                                          output.string() + ".err", pass_fd});
}

bool XSession::start_server(const XSessionOptions& options) {
  const std::string screen =
      std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  // Tries up to a hundred numbers, 90 to 189 by default, and moves on whenever one is in use or
  // its server does not report in time.
  for (int number = options.first_display; number < options.first_display + 100; ++number) {
    if (display_in_use(number)) {
      continue;
    }
    int ready[2];
    // Close-on-exec keeps the pipe's ends out of programs that are not meant to have them; the
    // write end is handed to Xvfb explicitly as pass_fd.
    if (pipe2(ready, O_CLOEXEC) != 0) {
      break;
    }
    // Xvfb writes the display number to descriptor 3 once it accepts clients,
    // and exits at once when another server took the number first.
    server_ = start({"Xvfb", ":" + std::to_string(number), "-screen", "0", screen, "-nolisten",
                     "tcp", "-noreset", "-displayfd", "3"},
                    {}, ready[1]);
    // The parent must drop its copy of the write end: otherwise read_line() would see no end of
    // file when Xvfb exits early, and would sit out the full ten seconds.
    close(ready[1]);
    const auto line = read_line(ready[0], deadline_in(10s));
    close(ready[0]);
    if (line && !line->empty()) {
      display_ = ":" + *line;
      // Drops the message of an earlier number that failed, as callers take an empty error() to
      // mean success.
      error_.clear();
      return true;
    }
    // The message is put together before the reset, which destroys the process it is read from.
    error_ = "Xvfb did not start: " + server_->error() + server_->stderr_text();
    server_.reset();
  }
  // A message from a server that was tried says more, so it is kept.
  if (error_.empty()) {
    error_ = "no free display from :" + std::to_string(options.first_display);
  }
  return false;
}

bool XSession::start_window_manager() {
  const std::filesystem::path configuration = directory() / "openbox" / "rc.xml";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // openbox reads it.
  std::ofstream(configuration) << openbox_configuration;
  window_manager_ = start({"openbox", "--sm-disable", "--config-file", configuration.string()}, {});
  const Deadline deadline = deadline_in(10s);
  // Stops early when openbox exits, rather than polling a dead process until the deadline.
  while (window_manager_->running() && std::chrono::steady_clock::now() < deadline) {
    // The window manager announces itself on the root window once it manages.
    const auto check = run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, deadline);
    // xprop can succeed without the property being set, so its text must also name a window.
    if (succeeded(check) && check->out.find("window id") != std::string::npos) {
      return true;
    }
    pause_between_polls();
  }
  // The server keeps running in this case; only error() tells that the session is not usable.
  error_ = "openbox did not start: " + window_manager_->error() + window_manager_->stderr_text();
  return false;
}

Process& XSession::launch(const std::vector<std::string>& argv, const Environment& extra) {
  // The vector holds pointers, so the returned reference stays valid when later launches make it
  // grow.
  launched_.push_back(start(argv, extra));
  return *launched_.back();
}

std::optional<CommandResult> XSession::run(const std::vector<std::string>& argv,
                                           Deadline deadline) const {
  return run_command(argv, environment(), deadline);
}

std::vector<pid_t> XSession::pids() const {
  std::vector<pid_t> result;
  for (const auto* process : {server_.get(), window_manager_.get()}) {
    // Either one is null when it could not be started.
    if (process != nullptr) {
      result.push_back(process->pid());
    }
  }
  for (const auto& process : launched_) {
    result.push_back(process->pid());
  }
  return result;
}

// The expression may match any part of a title; use ^ and $ to match the whole. The deadline is
// checked after a search, so at least one search is made even if it has already passed.
std::optional<WindowId> XSession::wait_for_window(const std::string& name_regex,
                                                  Deadline deadline) const {
  const std::regex name(name_regex, std::regex::extended);
  for (;;) {
    // xdotool's own name search cannot read titles that are not Latin-1 or
    // compound text (SDL writes them in the locale's encoding), so every
    // visible window's title is read and matched here.
    const auto windows = run({"xdotool", "search", "--onlyvisible", "--class", "."}, deadline);
    // A failed search is treated as an empty list and tried again, as the window may simply not
    // exist yet.
    std::istringstream ids(succeeded(windows) ? windows->out : std::string());
    for (std::string line; std::getline(ids, line);) {
      const auto id = parse_window_id(line);
      // A window may close between the search and this query; it then has no title and is passed
      // over.
      const auto title = id ? window_title(*id) : std::nullopt;
      if (title && std::regex_search(*title, name)) {
        return id;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::nullopt;
    }
    pause_between_polls();
  }
}

std::optional<std::string> XSession::window_title(WindowId window) const {
  auto result = run({"xdotool", "getwindowname", std::to_string(window)});
  if (!succeeded(result)) {
    return std::nullopt;
  }
  // Removes only the newline the tool adds, so one that belongs to the title stays.
  if (result->out.ends_with('\n')) {
    result->out.pop_back();
  }
  return result->out;
}

std::optional<WindowGeometry> XSession::window_geometry(WindowId window) const {
  const auto result = run({"xwininfo", "-id", std::to_string(window)});
  if (!succeeded(result)) {
    return std::nullopt;
  }
  const auto x = xwininfo_field(result->out, "Absolute upper-left X:");
  const auto y = xwininfo_field(result->out, "Absolute upper-left Y:");
  const auto width = xwininfo_field(result->out, "Width:");
  const auto height = xwininfo_field(result->out, "Height:");
  // A report that lacks any of the four numbers is rejected as a whole, so no field is left at a
  // misleading 0.
  if (!x || !y || !width || !height) {
    return std::nullopt;
  }
  return WindowGeometry{*x, *y, *width, *height};
}

std::optional<WindowId> XSession::active_window() const {
  const auto active = run({"xdotool", "getactivewindow"});
  return succeeded(active) ? parse_window_id(active->out) : std::nullopt;
}

bool XSession::activate(WindowId window, Deadline deadline) const {
  // The command's result is ignored because the focus decides: wait_for_active() checks it under
  // the same deadline.
  run({"xdotool", "windowactivate", std::to_string(window)}, deadline);
  return wait_for_active(window, deadline);
}

// True means that the request was sent, not that the window is gone; a program may still ask its
// user or refuse.
bool XSession::close_window(WindowId window) const {
  char id[32];
  // wmctrl takes the number as a window id because of -i; 4194307 is passed as 0x400003.
  std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(window));
  const auto result = run({"wmctrl", "-i", "-c", id});
  return result && result->status == 0;
}

bool XSession::wait_for_active(WindowId window, Deadline deadline) const {
  for (;;) {
    // While no window is active the optional is empty and equals no id, so polling goes on.
    if (active_window() == window) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    pause_between_polls();
  }
}

bool XSession::key(const std::vector<std::string>& keys) const {
  std::vector<std::string> argv{"xdotool", "key"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return succeeded(run(argv));
}

bool XSession::type(std::string_view text) const {
  // The "--" ends the options, so text that begins with a dash is typed rather than parsed.
  return succeeded(run({"xdotool", "type", "--", std::string(text)}));
}

bool XSession::move_pointer(int x, int y) const {
  return succeeded(run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}));
}

bool XSession::click(int x, int y, int button) const {
  // Moving and clicking share one xdotool call, which runs them in this order.
  return succeeded(run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click",
                        std::to_string(button)}));
}

bool XSession::screenshot(const std::filesystem::path& png) const {
  return succeeded(run({"import", "-window", "root", png.string()}));
}

std::optional<Image> XSession::capture() const {
  const std::filesystem::path ppm = directory() / "capture.ppm";
  // Eight bits per channel give the maxval of 255 that read_ppm() insists on, and the "ppm:"
  // prefix fixes the format. Each capture overwrites the file of the one before.
  if (!succeeded(run({"import", "-window", "root", "-depth", "8", "ppm:" + ppm.string()}))) {
    return std::nullopt;
  }
  return read_ppm(ppm);
}

}  // namespace test_support
