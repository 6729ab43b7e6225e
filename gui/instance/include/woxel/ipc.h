// One process per user owns the windows: the first start listens on a Unix socket, and later
// starts hand their file over to it through that socket and end.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace woxel::ipc {

// Reading one request gives up after this long in total, so a client that connects and never
// closes holds up the event loop for at most this long.
constexpr std::chrono::milliseconds request_deadline{1000};
// A request is cut after this many bytes; the rest is never read.
constexpr std::size_t request_byte_limit = 64 * 1024;

// What the socket's place and its access checks depend on, read once by the caller.
struct Environment {
  // The raw bytes of "XDG_RUNTIME_DIR"; nullopt when the variable is not set.
  std::optional<std::string> runtime_dir;
  // The text file whose "Uid:" line gives the user id in the fallback socket path.
  std::filesystem::path status_file = "/proc/self/status";
  // The effective user id; peers on either end of the socket must have it (the kernel reports
  // the effective id of a socket's peer).
  uid_t user_id = 0;
};

// This process's environment: the variable as it is set now, /proc/self/status and geteuid().
Environment process_environment();

// The real user id from the text of a status file: the first field after the first line that
// begins with "Uid:", as an unsigned 32-bit decimal number; 0 when any of that is missing.
std::uint32_t user_id_from_status(std::string_view status_text);

// "woxel.sock" in the runtime directory when it is set (an empty one gives the relative path
// "woxel.sock"), else "/tmp/woxel-<uid>.sock" with the uid read from the status file (0 when
// the file cannot be read as text).
std::filesystem::path socket_path(const Environment& environment);

// The file beside the socket whose lock serialises claims: the socket's path with ".lock" added.
// Whoever holds it may connect to, remove or bind the socket file without another start doing
// the same at that moment.
std::filesystem::path lock_path(const std::filesystem::path& socket);

// Which file a path names, so that a primary can tell its own socket file from one that has
// taken its place.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

struct Request {
  std::optional<std::string> path;  // absent: a new untitled tab
  bool new_window = false;

  friend bool operator==(const Request&, const Request&) = default;
};

// The request in the bytes one client sent: "tab" or "window", a line feed, then the path.
// - Bytes that are not valid UTF-8 count as empty text (an untitled tab).
// - With no line feed, the whole text is a tab request's path.
// - The path and the kind are trimmed of Unicode white space; any kind but "window" means a tab.
Request parse_request(std::string_view bytes);

// A thread that watches a listening socket and calls back once a connection waits, so that an
// event loop resting between frames can come and take it.
// - `wake` runs on the waker's own thread, once for the connections that are
//   waiting; it then stays silent until `rearm`, however long they wait.
// - Never accepts or reads a connection: the socket's owner does that.
class Waker {
 public:
  // Watches `socket_fd`, which must stay open until the waker is gone.
  // Nullptr when the thread or its descriptor cannot be had.
  static std::unique_ptr<Waker> start(int socket_fd, std::function<void()> wake);
  // Stops the thread and joins it, at once even while it waits for the socket.
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  // Lets `wake` run again for the next connection, or for one waiting now.
  // Call it after taking the connections that were waiting.
  void rearm();

 private:
  Waker(int socket_fd, int event_fd, std::function<void()> wake)
      : socket_fd_(socket_fd), event_fd_(event_fd), wake_(std::move(wake)) {}
  void watch();
  void signal() const;

  int socket_fd_;
  // Tells the thread to look at `armed_` and `stopping_` again.
  int event_fd_;
  std::function<void()> wake_;
  std::atomic<bool> armed_{true};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The primary's listening socket. Dropping it closes the socket and removes the socket file, but
// only while the file is still the one it bound: a later primary may have put its own there.
class Listener {
 public:
  // Takes over `socket_fd`, a non-blocking listening socket bound to `path`, which was the file
  // `bound` right after binding.
  Listener(std::filesystem::path path, int socket_fd, uid_t user_id, FileIdentity bound);
  ~Listener();
  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Every request waiting now, in the order the connections are accepted; empty when none.
  // - Never blocks when no client waits.
  // - A connection from another user id is closed unread.
  // - A client that closes without sending a byte asks for nothing: a start that only looked
  //   whether an instance runs.
  // - Each accepted connection is read until its client closes it, for at most
  //   `request_deadline` and `request_byte_limit` bytes. A client still open at the deadline
  //   is dropped without a request; one that sends more than the limit is cut there.
  std::vector<Request> poll();

  // Calls `wake` from a thread of its own once a connection waits, so that an
  // event loop resting between frames can come and `poll`; after that, not
  // again until `poll` has run. Replaces an earlier `wake`. False when the
  // thread cannot be started (or the listener was moved from).
  bool wake_with(std::function<void()> wake);

 private:
  void release();

  std::filesystem::path path_;
  int socket_fd_ = -1;
  uid_t user_id_ = 0;
  FileIdentity bound_;
  // Watches `socket_fd_`, so it goes before the socket is closed.
  std::unique_ptr<Waker> waker_;
};

struct Primary {
  std::optional<Listener> listener;  // absent when the socket could not be set up
};
// The request went to a running instance; this process should end.
struct Secondary {};
// An instance runs, but there was no message to hand it: nothing was sent.
struct Unsent {};
using InstanceRole = std::variant<Primary, Secondary, Unsent>;

// Hands `message` ("tab" or "window", a line feed, the path or nothing) to a running instance
// of the same user, or becomes the primary. Nullopt stands for a request that cannot be put
// into a message: a running instance then gets nothing and the result is `Unsent`.
// - Claims are serialised by a lock on `lock_path` (a regular file of this user, mode 0600,
//   never followed through a symbolic link; one that is not so is replaced when the file system
//   allows, else claims go on without the lock), held while connecting, removing and binding:
//   starts at the same moment end with one primary and every other start handing over to it.
// - The server's user id is checked before anything is sent; a socket of another user counts
//   as no instance, and its file is replaced when the file system allows.
// - A stale socket file (nobody listening) is removed and replaced.
// - The new socket file has mode 0600 whatever the process's umask, which is restored.
// - Never prints anything; every failure to set up the socket gives a primary without a
//   listener.
InstanceRole claim_instance(std::optional<std::string_view> message,
                            const Environment& environment);

}  // namespace woxel::ipc
