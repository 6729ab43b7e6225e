#include "fileward/watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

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
constexpr std::uint32_t kEntryEvents =
    IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE;
// The watched directory itself went away; the kernel then drops the watch (IN_IGNORED).
constexpr std::uint32_t kDirectoryGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
constexpr std::uint32_t kWatchMask = kEntryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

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

struct Target {
  std::filesystem::path directory;
  std::string name;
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

}  // namespace

// The process's one inotify instance and the thread that reads it.
// - Two locks, never held across poll or read: `watch_mutex_` keeps the kernel's watch
//   descriptors in step with the table while watches are added and removed (inotify hands out
//   the same descriptor for the same directory), and `table_mutex_` guards the table against
//   the thread, which therefore never waits on a path lookup.
class Hub {
 public:
  static std::shared_ptr<Hub> start();
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  std::optional<std::uint64_t> add(const Target& target,
                                   std::shared_ptr<std::atomic<bool>> changed);
  void remove(std::uint64_t id);

 private:
  struct Registration {
    std::uint64_t id;
    std::string name;
    std::shared_ptr<std::atomic<bool>> changed;
  };

  Hub(int inotify, int wake) : inotify_(inotify), wake_(wake) {}
  void run();
  bool drain();
  void dispatch(const inotify_event& event, std::string_view name);  // with `table_mutex_` held
  void set_all();
  void set_all_locked();  // with `table_mutex_` held

  UniqueFd inotify_;
  UniqueFd wake_;
  std::mutex watch_mutex_;
  std::mutex table_mutex_;
  std::unordered_map<int, std::vector<Registration>> by_wd_;
  std::unordered_map<std::uint64_t, int> wd_of_;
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

std::optional<std::uint64_t> Hub::add(const Target& target,
                                      std::shared_ptr<std::atomic<bool>> changed) {
  const std::lock_guard watch_lock(watch_mutex_);
  const int wd = inotify_add_watch(inotify_.get(), target.directory.c_str(), kWatchMask);
  if (wd < 0) {
    return std::nullopt;
  }
  const std::lock_guard table_lock(table_mutex_);
  const std::uint64_t id = next_id_++;
  by_wd_[wd].push_back(Registration{id, target.name, std::move(changed)});
  wd_of_.emplace(id, wd);
  return id;
}

void Hub::remove(std::uint64_t id) {
  const std::lock_guard watch_lock(watch_mutex_);
  int wd = -1;
  {
    const std::lock_guard table_lock(table_mutex_);
    const auto found = wd_of_.find(id);
    if (found == wd_of_.end()) {
      return;
    }
    wd = found->second;
    wd_of_.erase(found);
    const auto group = by_wd_.find(wd);
    assert(group != by_wd_.end());
    std::erase_if(group->second, [id](const Registration& r) { return r.id == id; });
    if (!group->second.empty()) {
      return;
    }
    by_wd_.erase(group);
  }
  // Fails harmlessly when the kernel already dropped the watch with its directory.
  inotify_rm_watch(inotify_.get(), wd);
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
    const std::lock_guard table_lock(table_mutex_);
    for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      dispatch(event, std::string_view(name, strnlen(name, event.len)));
      at += sizeof event + event.len;
    }
  }
}

void Hub::dispatch(const inotify_event& event, std::string_view name) {
  if ((event.mask & IN_Q_OVERFLOW) != 0) {
    // Events were lost: any watched file may have changed.
    set_all_locked();
    return;
  }
  const auto group = by_wd_.find(event.wd);
  if (group == by_wd_.end()) {
    return;
  }
  const bool gone = (event.mask & kDirectoryGone) != 0;
  const bool entry = (event.mask & kEntryEvents) != 0 && !name.empty();
  for (const Registration& r : group->second) {
    if (gone || (entry && r.name == name)) {
      r.changed->store(true);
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
  const std::optional<watch_detail::Target> target = watch_detail::target_of(p);
  if (!target) {
    return std::nullopt;
  }
  std::shared_ptr<watch_detail::Hub> hub = watch_detail::shared_hub();
  if (!hub) {
    return std::nullopt;
  }
  auto changed = std::make_shared<std::atomic<bool>>(false);
  const std::optional<std::uint64_t> id = hub->add(*target, changed);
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
