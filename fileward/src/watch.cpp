#include "fileward/watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fileward/paths.h"
#include "fileward/unique_fd.h"

namespace fileward {
namespace watch_detail {
namespace {

// What makes an entry of a watched directory worth a new look: creation, a change of data or
// metadata, or a rename in either direction. Removals alone are left out on purpose.
constexpr std::uint32_t entry_events =
    IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE;
// What may change which directories lead to the file: an entry that appears or is renamed may be
// a symbolic link on the way, or a directory the watch waits for.
constexpr std::uint32_t entry_replaced = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO;
// The watched directory itself went away; the kernel then drops the watch (IN_IGNORED), except
// after a rename, where it keeps following the directory under its new name.
constexpr std::uint32_t directory_gone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
constexpr std::uint32_t watch_mask = entry_events | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// As many links as the kernel follows while resolving one path.
constexpr int max_link_hops = 40;
// Rounds of looking for the deepest existing directory while directories keep appearing.
constexpr int max_placing_rounds = 8;

// Blocks every signal on the calling thread while alive, so that a thread started meanwhile
// inherits a full mask and never takes the process's signals away from the threads that
// handle them.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

// An entry `name` of `directory`.
struct Target {
  std::filesystem::path directory;
  std::string name;

  bool operator==(const Target&) const = default;
};

// The directory to watch and the entry name to look for. A trailing separator or "." names the
// same entry as the path without it.
std::optional<Target> target_of(const std::filesystem::path& p) {
  auto name = final_component(p);
  if (!name) {
    return std::nullopt;
  }
  const std::filesystem::path parent =
      std::filesystem::path(without_trailing_dots(p)).parent_path();
  return Target{parent.empty() ? std::filesystem::path(".") : parent, std::move(*name)};
}

// The entries whose changes reach the bytes of `p`: `p` itself, then, while the entry is a
// symbolic link, the entry it names, so that a change made to the file behind a link is seen
// as well as a change of the link. A relative link text resolves against the link's directory.
std::vector<Target> targets_of(const std::filesystem::path& p) {
  std::vector<Target> targets;
  std::filesystem::path current = p;
  for (int hop = 0; hop <= max_link_hops; ++hop) {
    std::optional<Target> target = target_of(current);
    if (!target || std::find(targets.begin(), targets.end(), *target) != targets.end()) {
      break;
    }
    targets.push_back(*target);
    std::error_code error;
    const std::filesystem::path link =
        std::filesystem::read_symlink(without_trailing_dots(current), error);
    if (error) {
      break;
    }
    current = link.is_absolute() ? link : target->directory / link;
  }
  return targets;
}

bool names_a_directory(const std::filesystem::path& p) {
  struct stat status {};
  return ::stat(p.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

// How one target is watched: the kernel watch `wd` of its directory, looking for `name`; or,
// `awaiting` the directory, of the nearest existing directory above it, looking for `name`, the
// next directory down, to appear.
struct Placement {
  int wd;
  std::string name;
  bool awaiting;
};

// The process's one inotify instance and the thread that reads it.
// - Two locks, never held across poll or read: `watch_mutex_` keeps the kernel's watch
//   descriptors in step with the tables while watches are added and removed (inotify hands out
//   the same descriptor for the same directory), and `table_mutex_` guards `by_wd_` against
//   the thread, which therefore never waits on a path lookup. `by_wd_` changes only with both
//   held; `watchers_` belongs to `watch_mutex_` alone.
// - A watcher's targets are placed again from the path whenever what leads to the file may have
//   changed: its directory went away or was renamed, a directory it waits for appeared, or one
//   of its entries was created or renamed (a link may now point elsewhere).
class Hub {
 public:
  static std::shared_ptr<Hub> start();
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  std::optional<std::uint64_t> add(const std::filesystem::path& p,
                                   std::shared_ptr<std::atomic<bool>> changed);
  void remove(std::uint64_t id);

 private:
  struct Registration {
    std::uint64_t id;
    std::string name;
    bool awaiting;
    std::shared_ptr<std::atomic<bool>> changed;
  };
  struct Watched {
    std::filesystem::path path;
    std::shared_ptr<std::atomic<bool>> changed;
    std::vector<int> wds;
  };

  Hub(int inotify, int wake) : inotify_(inotify), wake_(wake) {}
  void run();
  bool drain();
  void handle(const inotify_event& event, std::string_view name);
  // With `table_mutex_` held; adds the watchers to place again to `again`.
  void dispatch(const inotify_event& event, std::string_view name,
                std::vector<std::uint64_t>& again);
  void set_all();
  void set_all_locked();  // with `table_mutex_` held
  // With `watch_mutex_` held from here on.
  std::optional<int> add_watch(const std::filesystem::path& directory, std::vector<int>& added);
  std::optional<Placement> place(const Target& target, std::vector<int>& added);
  std::vector<std::optional<Placement>> place_all(const std::filesystem::path& p,
                                                  std::vector<int>& added);
  void install(std::uint64_t id, const std::vector<std::optional<Placement>>& placements,
               std::vector<int> touched);
  void place_again(std::uint64_t id);

  UniqueFd inotify_;
  UniqueFd wake_;
  std::mutex watch_mutex_;
  std::mutex table_mutex_;
  std::unordered_map<int, std::vector<Registration>> by_wd_;
  std::unordered_map<std::uint64_t, Watched> watchers_;
  std::uint64_t next_id_ = 1;
  std::thread thread_;
};

std::shared_ptr<Hub> Hub::start() {
  const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify < 0) {
    return nullptr;
  }
  const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    close(inotify);
    return nullptr;
  }
  std::shared_ptr<Hub> hub(new Hub(inotify, wake));
  try {
    const SignalsBlocked blocked;
    hub->thread_ = std::thread([raw = hub.get()] { raw->run(); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return hub;
}

Hub::~Hub() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    // The thread watches the eventfd, so this wakes it out of poll for good.
    [[maybe_unused]] const ssize_t ignored = write(wake_.get(), &one, sizeof one);
    thread_.join();
  }
}

std::optional<int> Hub::add_watch(const std::filesystem::path& directory, std::vector<int>& added) {
  const int wd = inotify_add_watch(inotify_.get(), directory.c_str(), watch_mask);
  if (wd < 0) {
    return std::nullopt;
  }
  added.push_back(wd);
  return wd;
}

// A directory that appears after the watch above it was added is reported by that watch; one
// that appeared before is found by looking again, so none slips through between the two.
std::optional<Placement> Hub::place(const Target& target, std::vector<int>& added) {
  std::optional<Placement> waiting;
  for (int round = 0; round < max_placing_rounds; ++round) {
    if (const auto wd = add_watch(target.directory, added)) {
      return Placement{*wd, target.name, false};
    }
    bool appeared = false;
    for (auto missing = target_of(target.directory); missing && !waiting.has_value();
         missing = target_of(missing->directory)) {
      if (const auto wd = add_watch(missing->directory, added)) {
        appeared = names_a_directory(missing->directory / missing->name);
        waiting = Placement{*wd, missing->name, true};
      }
    }
    if (!appeared) {
      return waiting;
    }
    waiting.reset();
  }
  return waiting;
}

std::vector<std::optional<Placement>> Hub::place_all(const std::filesystem::path& p,
                                                     std::vector<int>& added) {
  std::vector<std::optional<Placement>> placements;
  for (const Target& target : targets_of(p)) {
    placements.push_back(place(target, added));
  }
  return placements;
}

// The new registrations go in before the old ones go, under one hold of the table lock, so a
// directory watched before and after keeps its kernel watch and loses no event in between.
// Kernel watches among `touched` that no registration uses any more are removed last.
void Hub::install(std::uint64_t id, const std::vector<std::optional<Placement>>& placements,
                  std::vector<int> touched) {
  Watched& watched = watchers_.at(id);
  touched.insert(touched.end(), watched.wds.begin(), watched.wds.end());
  std::vector<int> wds;
  {
    const std::lock_guard table_lock(table_mutex_);
    for (const int wd : watched.wds) {
      const auto group = by_wd_.find(wd);
      if (group == by_wd_.end()) {
        continue;
      }
      std::erase_if(group->second, [id](const Registration& r) { return r.id == id; });
      if (group->second.empty()) {
        by_wd_.erase(group);
      }
    }
    for (const auto& placement : placements) {
      if (placement) {
        by_wd_[placement->wd].push_back(
            Registration{id, placement->name, placement->awaiting, watched.changed});
        wds.push_back(placement->wd);
      }
    }
  }
  std::sort(wds.begin(), wds.end());
  wds.erase(std::unique(wds.begin(), wds.end()), wds.end());
  watched.wds = std::move(wds);
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (const int wd : touched) {
    if (!by_wd_.contains(wd)) {
      // Fails harmlessly when the kernel already dropped the watch with its directory.
      inotify_rm_watch(inotify_.get(), wd);
    }
  }
}

std::optional<std::uint64_t> Hub::add(const std::filesystem::path& p,
                                      std::shared_ptr<std::atomic<bool>> changed) {
  const std::lock_guard watch_lock(watch_mutex_);
  std::vector<int> added;
  const auto placements = place_all(p, added);
  const std::uint64_t id = next_id_++;
  watchers_.emplace(id, Watched{p, std::move(changed), {}});
  // The path's own directory must be there to be watched; only what lies behind a link may be
  // waited for.
  if (placements.empty() || !placements.front() || placements.front()->awaiting) {
    install(id, {}, std::move(added));
    watchers_.erase(id);
    return std::nullopt;
  }
  install(id, placements, std::move(added));
  return id;
}

void Hub::remove(std::uint64_t id) {
  const std::lock_guard watch_lock(watch_mutex_);
  if (!watchers_.contains(id)) {
    return;
  }
  install(id, {}, {});
  watchers_.erase(id);
}

// Setting the flag once the watches are in place makes the owner read the file: a file created
// together with its directory, before the directory was watched, is not missed.
void Hub::place_again(std::uint64_t id) {
  const std::lock_guard watch_lock(watch_mutex_);
  const auto found = watchers_.find(id);
  if (found == watchers_.end()) {
    return;
  }
  std::vector<int> added;
  const auto placements = place_all(found->second.path, added);
  install(id, placements, std::move(added));
  found->second.changed->store(true);
}

void Hub::run() {
  pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      set_all();
      return;
    }
    if (fds[1].revents != 0) {
      return;
    }
    // An instance that cannot be read any more would wake poll forever: report a last change
    // to every watcher and stop rather than spin.
    if ((fds[0].revents & ~POLLIN) != 0 || ((fds[0].revents & POLLIN) != 0 && !drain())) {
      set_all();
      return;
    }
  }
}

// Reads every queued event; false when the instance reports an error.
bool Hub::drain() {
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t got = read(inotify_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;
    }
    if (got <= 0) {
      return false;
    }
    for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      handle(event, std::string_view(name, strnlen(name, event.len)));
      at += sizeof event + event.len;
    }
  }
}

// Events are handled one at a time, placing again before the next one, so that everything an
// event causes is done before a later event is reported.
void Hub::handle(const inotify_event& event, std::string_view name) {
  std::vector<std::uint64_t> again;
  {
    const std::lock_guard table_lock(table_mutex_);
    dispatch(event, name, again);
  }
  std::sort(again.begin(), again.end());
  again.erase(std::unique(again.begin(), again.end()), again.end());
  for (const std::uint64_t id : again) {
    place_again(id);
  }
}

void Hub::dispatch(const inotify_event& event, std::string_view name,
                   std::vector<std::uint64_t>& again) {
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    // Events were lost: any watched file may have changed, and any directory may have gone.
    set_all_locked();
    for (const auto& [wd, group] : by_wd_) {
      for (const Registration& r : group) {
        again.push_back(r.id);
      }
    }
    return;
  }
  const auto group = by_wd_.find(event.wd);
  if (group == by_wd_.end()) {
    return;
  }
  const bool gone = (event.mask & directory_gone) != 0;
  const bool entry = (event.mask & entry_events) != 0 && !name.empty();
  const bool replaced = (event.mask & entry_replaced) != 0;
  for (const Registration& r : group->second) {
    if (gone) {
      r.changed->store(true);
      again.push_back(r.id);
    } else if (entry && r.name == name) {
      if (!r.awaiting) {
        r.changed->store(true);
      }
      if (replaced) {
        again.push_back(r.id);
      }
    }
  }
}

void Hub::set_all() {
  const std::lock_guard table_lock(table_mutex_);
  set_all_locked();
}

void Hub::set_all_locked() {
  for (const auto& [wd, group] : by_wd_) {
    for (const Registration& r : group) {
      r.changed->store(true);
    }
  }
}

namespace {

// The hub lives while some watcher holds it; the next watcher after that starts a new one.
std::shared_ptr<Hub> shared_hub() {
  static std::mutex mutex;
  static std::weak_ptr<Hub> current;
  const std::lock_guard lock(mutex);
  std::shared_ptr<Hub> hub = current.lock();
  if (!hub) {
    hub = Hub::start();
    current = hub;
  }
  return hub;
}

}  // namespace
}  // namespace watch_detail

std::optional<Watcher> Watcher::create(const std::filesystem::path& p) {
  if (!watch_detail::target_of(p)) {
    return std::nullopt;
  }
  std::shared_ptr<watch_detail::Hub> hub = watch_detail::shared_hub();
  if (!hub) {
    return std::nullopt;
  }
  auto changed = std::make_shared<std::atomic<bool>>(false);
  const std::optional<std::uint64_t> id = hub->add(p, changed);
  if (!id) {
    return std::nullopt;
  }
  return Watcher(std::move(hub), std::move(changed), *id);
}

Watcher::Watcher(std::shared_ptr<watch_detail::Hub> hub, std::shared_ptr<std::atomic<bool>> changed,
                 std::uint64_t id)
    : hub_(std::move(hub)), changed_(std::move(changed)), id_(id) {}

Watcher::Watcher(Watcher&& other) noexcept
    : hub_(std::move(other.hub_)), changed_(std::move(other.changed_)), id_(other.id_) {}

Watcher& Watcher::operator=(Watcher&& other) noexcept {
  if (this != &other) {
    release();
    hub_ = std::move(other.hub_);
    changed_ = std::move(other.changed_);
    id_ = other.id_;
  }
  return *this;
}

Watcher::~Watcher() { release(); }

void Watcher::rearm() {
  if (changed_) {
    changed_->store(true);
  }
}

bool Watcher::take_changed() { return changed_ && changed_->exchange(false); }

void Watcher::release() {
  if (hub_) {
    hub_->remove(id_);
  }
  hub_.reset();
  changed_.reset();
}

}  // namespace fileward
