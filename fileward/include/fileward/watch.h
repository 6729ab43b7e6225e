// Watching one file on disk for changes made by other programs: a flag set from a background
// thread and taken by the interface thread when it polls.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace fileward {

namespace watch_detail {
class Hub;
}

// - Watches the directory of a path (not recursively) for creations, modifications of data or
//   metadata and renames either way of an entry whose name is the path's final component.
//   Removals alone are not reported; re-creating a removed file is.
// - When that entry is a symbolic link, the entry it names is watched the same way (and so on
//   along a chain of links), so a change made to the file behind the link is reported too; a
//   link that is replaced or pointed elsewhere is followed to its new target.
// - A watched directory that is removed or renamed away is waited for: the nearest directory
//   above it that exists is watched until it appears again, then it is watched again and the
//   flag is set, so that changes after its return are still reported.
// - All watchers of the process share one kernel notification instance and one thread, which
//   exist while at least one watcher does.
// - A lost event (the kernel queue overflowed) or the watched directory going away sets the flag,
//   so that the owner looks at the file again.
// - Movable, not copyable. Dropping a watcher removes its registration at once; a moved-from
//   watcher watches nothing and never reports a change.
class Watcher {
 public:
  // - Absent when `p` has no final component (empty, "/", ".", ".." or ending in ".."), when the
  //   notification instance cannot be started or when the directory cannot be watched (missing,
  //   not a directory, not readable). A missing directory behind a link is waited for instead.
  // - The directory is `p`'s parent, or the current directory when `p` has none.
  static std::optional<Watcher> create(const std::filesystem::path& p);

  Watcher(Watcher&& other) noexcept;
  Watcher& operator=(Watcher&& other) noexcept;
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  ~Watcher();

  // Sets the flag, so that the next `take_changed` reports a change.
  void rearm();
  // Clears the flag and returns its old value: one atomic exchange, no system call.
  bool take_changed();

 private:
  Watcher(std::shared_ptr<watch_detail::Hub> hub, std::shared_ptr<std::atomic<bool>> changed,
          std::uint64_t id);
  void release();

  std::shared_ptr<watch_detail::Hub> hub_;
  std::shared_ptr<std::atomic<bool>> changed_;
  std::uint64_t id_ = 0;
};

}  // namespace fileward
