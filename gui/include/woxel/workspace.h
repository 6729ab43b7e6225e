// The tabs of one window and the requests it leaves for the window level.
// Until the document view exists a tab only names the file it was opened for.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace woxel {

using PaneId = std::uint64_t;

// A fresh pane id, unique across the windows of the process.
PaneId next_pane_id();

// One tab.
struct Document {
  PaneId id = 0;
  std::optional<std::filesystem::path> path;  // absent: untitled
};

// The file name of the tab's path, or "Untitled".
std::string tab_title(const Document& document);

enum class WindowRequest { NewWindow, CloseWindow };

struct ToNewWindow {};
struct ToOtherWindow {};
// `position` in points, relative to the window's content area.
struct ToPointer {
  ImVec2 position;
};
using Detach = std::variant<ToNewWindow, ToOtherWindow, ToPointer>;

class Workspace {
 public:
  // One tab for `path` (untitled when absent), active.
  static Workspace create(const std::optional<std::string>& path);
  // No tabs.
  static Workspace empty();
  // A window that receives a tab moved from another one.
  static Workspace adopting(Document document);

  // A new tab for `path` (untitled when absent) after the active one.
  void open(const std::optional<std::string>& path);
  // A tab from another window, after the active one.
  void adopt(Document document);
  // Takes the active tab out of the window; nullopt when there is none.
  std::optional<Document> detach_active();
  // Starts closing the window; true when no tab is left.
  bool request_close();

  // The window title: the active tab's file name with " — woxel", else "woxel".
  std::string title() const;
  const std::vector<Document>& documents() const { return documents_; }
  std::size_t active() const { return active_; }

  // Draws the window's content for this frame.
  void ui();

  std::optional<WindowRequest> window_request;
  std::optional<Detach> detach;

 private:
  void insert_after_active(Document document);

  std::vector<Document> documents_;
  std::size_t active_ = 0;
  bool closing_ = false;
};

}  // namespace woxel
