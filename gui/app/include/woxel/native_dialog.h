// The platform's file dialog for the file commands: GTK 3's native file chooser, or a zenity
// subprocess where GTK cannot start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "oxel_core/files.h"

namespace woxel {

enum class DialogPurpose { Open, Save };

// The argument list of the zenity fallback: "zenity --file-selection", "--save" for saving, and
// the starting directory as "--filename=<dir>/" (the trailing separator selects the directory
// itself with no name filled in) unless it is empty.
std::vector<std::string> zenity_arguments(DialogPurpose purpose,
                                          const std::filesystem::path& start_dir);

// - Opened with no filters, no title and no suggested name, at the starting directory only (the
//   empty path leaves the choice of directory to the dialog). Modal: a call blocks the calling
//   thread, which must be the interface thread, until the user chooses or cancels.
// - GTK is started once per process, on first use, with its locale setup left alone; all GLib
//   and GTK log output is discarded, so nothing but the program's own messages reaches the
//   standard streams.
// - Where GTK cannot start, `zenity --file-selection` runs instead, its output streams captured.
//   A dialog that cannot be shown at all counts as cancelled.
class NativeDialog : public oxel_core::files::Dialog {
 public:
  std::optional<std::filesystem::path> open_file(const std::filesystem::path& start_dir) override;
  std::optional<std::filesystem::path> save_file(const std::filesystem::path& start_dir) override;

 private:
  std::optional<std::filesystem::path> choose(DialogPurpose purpose,
                                              const std::filesystem::path& start_dir);
};

}  // namespace woxel
