#include "woxel/native_dialog.h"

#include <errno.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace woxel {

namespace {

GLogWriterOutput discard_structured(GLogLevelFlags, const GLogField*, gsize, gpointer) {
  return G_LOG_WRITER_HANDLED;
}
void discard_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
void discard_print(const gchar*) {}

// Discards everything GLib and GTK would log or print themselves.
void silence_glib() {
  g_log_set_writer_func(discard_structured, nullptr, nullptr);
  g_log_set_default_handler(discard_message, nullptr);
  g_set_print_handler(discard_print);
  g_set_printerr_handler(discard_print);
}

// GTK is process-wide and GLib accepts its log writer only once per process, so the attempt to
// start GTK is made once, by the first dialog, and its result kept for every later one. The
// program sets its own locale: GTK must not change it behind the text core's back.
bool gtk_started() {
  static const bool started = [] {
    silence_glib();
    gtk_disable_setlocale();
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return started;
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};

// Lets GTK take the closed dialog off the screen before control returns to the caller.
void drain_gtk_events() {
  while (gtk_events_pending()) {
    gtk_main_iteration_do(FALSE);
  }
}

std::optional<std::filesystem::path> run_gtk(DialogPurpose purpose,
                                             const std::filesystem::path& start_dir) {
  const bool save = purpose == DialogPurpose::Save;
  const GtkFileChooserAction action =
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::unique_ptr<GtkFileChooserNative, ObjectUnref> dialog(
      gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  // Replacing a file the user did not mean to replace loses work, so the chooser asks first.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, save ? TRUE : FALSE);
  if (!start_dir.empty()) {
    gtk_file_chooser_set_current_folder(chooser, start_dir.c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get()));
  std::optional<std::filesystem::path> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::unique_ptr<gchar, GFree> name(gtk_file_chooser_get_filename(chooser));
    if (name) {
      chosen = std::filesystem::path(name.get());
    }
  }
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
  drain_gtk_events();
  return chosen;
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Everything readable from `fd` until its end or an error.
std::string read_to_end(int fd) {
  std::string output;
  char buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (got > 0) {
      output.append(buffer, static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  return output;
}

// Runs zenity directly (no shell) with its standard input and error on /dev/null and reads the
// chosen path from its standard output.
std::optional<std::filesystem::path> run_zenity(DialogPurpose purpose,
                                                const std::filesystem::path& start_dir) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  Fd read_end(ends[0]);
  Fd write_end(ends[1]);
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = zenity_arguments(purpose, start_dir);
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  pid_t child = -1;
  if (posix_spawnp(&child, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) {
    return std::nullopt;
  }
  write_end.reset();
  std::string output = read_to_end(read_end.get());
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.empty()) {
    return std::nullopt;
  }
  if (output.back() == '\n') {
    output.pop_back();
  }
  return output.empty() ? std::nullopt : std::optional<std::filesystem::path>(output);
}

}  // namespace

std::vector<std::string> zenity_arguments(DialogPurpose purpose,
                                          const std::filesystem::path& start_dir) {
  std::vector<std::string> args = {"zenity", "--file-selection"};
  if (purpose == DialogPurpose::Save) {
    args.emplace_back("--save");
  }
  if (!start_dir.empty()) {
    std::string dir = start_dir.native();
    if (dir.back() != '/') {
      dir += '/';
    }
    args.push_back("--filename=" + dir);
  }
  return args;
}

std::optional<std::filesystem::path> NativeDialog::open_file(
    const std::filesystem::path& start_dir) {
  return choose(DialogPurpose::Open, start_dir);
}

std::optional<std::filesystem::path> NativeDialog::save_file(
    const std::filesystem::path& start_dir) {
  return choose(DialogPurpose::Save, start_dir);
}

std::optional<std::filesystem::path> NativeDialog::choose(DialogPurpose purpose,
                                                          const std::filesystem::path& start_dir) {
  return gtk_started() ? run_gtk(purpose, start_dir) : run_zenity(purpose, start_dir);
}

}  // namespace woxel
