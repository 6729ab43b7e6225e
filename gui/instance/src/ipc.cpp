#include "woxel/ipc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/utf8.h"
#include "base/white_space.h"
#include "base/xdg.h"

namespace woxel::ipc {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor for the length of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) {
        ::close(fd_);
      }
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

bool is_ascii_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text of a file, or nullopt when it cannot be read or is not valid UTF-8.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::ostringstream content;
  content << in.rdbuf();
  std::string text = std::move(content).str();
  if (in.bad() || !base::utf8::is_valid(text)) {
    return std::nullopt;
  }
  return text;
}

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& bytes = path.native();
  if (bytes.size() >= sizeof address.sun_path) {
    return std::nullopt;
  }
  std::memcpy(address.sun_path, bytes.data(), bytes.size());
  return address;
}

std::optional<uid_t> peer_user_id(int socket_fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
      size != sizeof credentials) {
    return std::nullopt;
  }
  return credentials.uid;
}

// Writes all of `bytes`; any error but an interruption ends the writing silently. The peer
// may close early (a cut request), which must not raise SIGPIPE here.
void send_all(int socket_fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) {
      continue;
    }
    if (sent <= 0) {
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// A connection to the instance listening at `address`; nullopt when there is none, or when the
// socket's owner is another user (nothing is ever sent to it then).
std::optional<Fd> connect_to_instance(const sockaddr_un& address, uid_t user_id) {
  Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (client.get() < 0 ||
      ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      peer_user_id(client.get()) != user_id) {
    return std::nullopt;
  }
  return client;
}

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  return FileIdentity{info.st_dev, info.st_ino};
}

// The lock file opened for locking when it is a regular file of `user_id` (its mode made 0600);
// -1 when it is anything else or cannot be opened. A symbolic link is never followed, so a link
// planted in a shared folder such as /tmp can neither make us create nor lock another file.
int open_own_lock(const std::filesystem::path& path, uid_t user_id, int extra_flags) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | extra_flags,
               S_IRUSR | S_IWUSR));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != user_id) {
    return -1;
  }
  if ((info.st_mode & 07777) != (S_IRUSR | S_IWUSR) && ::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) {
    return -1;
  }
  return fd.release();
}

// The exclusive lock on the claims' lock file, held until this object goes. When the file at
// the lock's path is not this user's own regular file it is replaced if the folder allows;
// otherwise nothing is held and claims go on unserialised, as they would without the lock, rather
// than wait on a file that another user could keep locked.
class ClaimLock {
 public:
  static ClaimLock take(const std::filesystem::path& path, uid_t user_id) {
    int fd = open_own_lock(path, user_id, 0);
    if (fd < 0 && !is_own_regular_file(path, user_id) && ::unlink(path.c_str()) == 0) {
      fd = open_own_lock(path, user_id, O_EXCL);
    }
    Fd held(fd);
    while (held.get() >= 0 && ::flock(held.get(), LOCK_EX) != 0) {
      if (errno != EINTR) {
        return ClaimLock(Fd(-1));
      }
    }
    return ClaimLock(std::move(held));
  }

 private:
  explicit ClaimLock(Fd fd) : fd_(std::move(fd)) {}

  // Our own file is never removed, even when it cannot be opened just now: another start may
  // hold the lock on it.
  static bool is_own_regular_file(const std::filesystem::path& path, uid_t user_id) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == user_id;
  }

  // Closing the descriptor releases the lock.
  Fd fd_;
};

// Binds with a umask that leaves the socket file readable and writable by its owner only.
// The umask is process-wide, so it is put back at once.
bool bind_private(int socket_fd, const sockaddr_un& address) {
  const mode_t previous = ::umask(S_IRWXG | S_IRWXO | S_IXUSR);
  const int result = ::bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::umask(previous);
  return result == 0;
}

std::optional<Listener> listen_at(const std::filesystem::path& path, uid_t user_id) {
  const std::optional<sockaddr_un> address = socket_address(path);
  if (!address) {
    return std::nullopt;
  }
  Fd server(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (server.get() < 0 || !bind_private(server.get(), *address)) {
    return std::nullopt;
  }
  const std::optional<FileIdentity> bound = identity_of(path);
  if (!bound || ::listen(server.get(), SOMAXCONN) != 0) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  return Listener(path, server.release(), user_id, *bound);
}

// Waits until `fd` has something to read (or has been closed); false at the deadline.
bool wait_readable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      return false;
    }
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready > 0) {
      return true;
    }
    if (ready < 0 && errno != EINTR) {
      return false;
    }
  }
}

// The bytes of one request on a non-blocking connection: until the client closes it, a read
// fails (what came before counts) or the byte limit is reached. Nullopt when the client keeps
// the connection open past the deadline.
std::optional<std::string> read_request(int connection) {
  const Clock::time_point deadline = Clock::now() + request_deadline;
  std::string bytes;
  char buffer[16 * 1024];
  while (bytes.size() < request_byte_limit) {
    const std::size_t room = std::min(sizeof buffer, request_byte_limit - bytes.size());
    const ssize_t got = ::read(connection, buffer, room);
    if (got > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      break;
    } else if (errno != EINTR && !wait_readable(connection, deadline)) {
      return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace

std::unique_ptr<Waker> Waker::start(int socket_fd, std::function<void()> wake) {
  const int event_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (event_fd < 0) {
    return nullptr;
  }
  std::unique_ptr<Waker> waker(new Waker(socket_fd, event_fd, std::move(wake)));
  try {
    waker->thread_ = std::thread([raw = waker.get()] { raw->watch(); });
  } catch (const std::system_error&) {
    return nullptr;  // the destructor closes the descriptor; there is no thread to join
  }
  return waker;
}

Waker::~Waker() {
  stopping_ = true;
  if (thread_.joinable()) {
    signal();
    thread_.join();
  }
  ::close(event_fd_);
}

void Waker::rearm() {
  if (!armed_.exchange(true)) {
    signal();
  }
}

void Waker::signal() const {
  const std::uint64_t one = 1;
  // Only fails when the counter is near its limit, and then the thread has a
  // signal to read already.
  static_cast<void>(::write(event_fd_, &one, sizeof one));
}

void Waker::watch() {
  for (;;) {
    // Disarmed, the thread leaves the socket alone: a connection left waiting
    // would otherwise make every poll return at once.
    const bool armed = armed_.load();
    pollfd entries[2] = {{event_fd_, POLLIN, 0}, {socket_fd_, POLLIN, 0}};
    if (::poll(entries, armed ? 2 : 1, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;  // hand-offs are then taken by the frames alone
    }
    if (entries[0].revents != 0) {
      std::uint64_t count = 0;
      static_cast<void>(::read(event_fd_, &count, sizeof count));
      if (stopping_) {
        return;
      }
      continue;
    }
    if (armed && entries[1].revents != 0) {
      armed_ = false;
      wake_();
    }
  }
}

Environment process_environment() {
  Environment environment;
  environment.runtime_dir = base::xdg::variable("XDG_RUNTIME_DIR");
  environment.user_id = ::geteuid();
  return environment;
}

std::uint32_t user_id_from_status(std::string_view status_text) {
  constexpr std::string_view prefix = "Uid:";
  std::string_view rest = status_text;
  while (!rest.empty() && !rest.starts_with(prefix)) {
    const std::size_t line_end = rest.find('\n');
    rest = line_end == std::string_view::npos ? std::string_view() : rest.substr(line_end + 1);
  }
  if (rest.empty()) {
    return 0;
  }
  rest.remove_prefix(prefix.size());
  const auto field_begin = std::find_if_not(rest.begin(), rest.end(), is_ascii_blank);
  const auto field_end = std::find_if(field_begin, rest.end(), is_ascii_blank);
  std::uint32_t user_id = 0;
  const auto [parsed_end, error] = std::from_chars(field_begin, field_end, user_id);
  if (error != std::errc() || parsed_end != field_end) {
    return 0;
  }
  return user_id;
}

std::filesystem::path socket_path(const Environment& environment) {
  if (const auto dir = base::xdg::runtime_dir(environment.runtime_dir)) {
    return *dir / "woxel.sock";
  }
  const std::optional<std::string> status = read_text_file(environment.status_file);
  const std::uint32_t user_id = status ? user_id_from_status(*status) : 0;
  return "/tmp/woxel-" + std::to_string(user_id) + ".sock";
}

std::filesystem::path lock_path(const std::filesystem::path& socket) {
  return socket.native() + ".lock";
}

Request parse_request(std::string_view bytes) {
  const std::string_view text = base::utf8::is_valid(bytes) ? bytes : std::string_view();
  std::string_view kind = "tab";
  std::string_view rest = text;
  if (const std::size_t line_feed = text.find('\n'); line_feed != std::string_view::npos) {
    kind = text.substr(0, line_feed);
    rest = text.substr(line_feed + 1);
  }
  Request request;
  if (const std::string_view path = base::white_space::trim(rest); !path.empty()) {
    request.path = std::string(path);
  }
  request.new_window = base::white_space::trim(kind) == "window";
  return request;
}

Listener::Listener(std::filesystem::path path, int socket_fd, uid_t user_id, FileIdentity bound)
    : path_(std::move(path)), socket_fd_(socket_fd), user_id_(user_id), bound_(bound) {}

Listener::~Listener() { release(); }

Listener::Listener(Listener&& other) noexcept
    : path_(std::move(other.path_)),
      socket_fd_(std::exchange(other.socket_fd_, -1)),
      user_id_(other.user_id_),
      bound_(other.bound_),
      waker_(std::move(other.waker_)) {}

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    socket_fd_ = std::exchange(other.socket_fd_, -1);
    user_id_ = other.user_id_;
    bound_ = other.bound_;
    waker_ = std::move(other.waker_);
  }
  return *this;
}

// A moved-from listener owns neither the socket nor its file.
void Listener::release() {
  waker_.reset();
  if (socket_fd_ >= 0) {
    {
      // Under the claims' lock no start can put its socket in place between the look and the
      // removal; without it a newer primary's file would go and the next start would not find it.
      const ClaimLock lock = ClaimLock::take(lock_path(path_), user_id_);
      if (identity_of(path_) == bound_) {
        ::unlink(path_.c_str());
      }
    }
    ::close(std::exchange(socket_fd_, -1));
  }
}

std::vector<Request> Listener::poll() {
  std::vector<Request> requests;
  while (socket_fd_ >= 0) {
    const Fd connection(::accept4(socket_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (connection.get() < 0) {
      break;
    }
    if (peer_user_id(connection.get()) != user_id_) {
      continue;
    }
    const std::optional<std::string> bytes = read_request(connection.get());
    if (bytes && !bytes->empty()) {
      requests.push_back(parse_request(*bytes));
    }
  }
  if (waker_) {
    waker_->rearm();
  }
  return requests;
}

bool Listener::wake_with(std::function<void()> wake) {
  waker_.reset();
  if (socket_fd_ >= 0) {
    waker_ = Waker::start(socket_fd_, std::move(wake));
  }
  return waker_ != nullptr;
}

InstanceRole claim_instance(std::optional<std::string_view> message,
                            const Environment& environment) {
  const std::filesystem::path path = socket_path(environment);
  const std::optional<sockaddr_un> address = socket_address(path);
  if (!address) {
    return Primary{};
  }
  std::optional<Fd> connection;
  {
    const ClaimLock lock = ClaimLock::take(lock_path(path), environment.user_id);
    connection = connect_to_instance(*address, environment.user_id);
    if (!connection) {
      // Nobody (of this user) listens there: clear what a primary that did not end normally
      // left.
      ::unlink(path.c_str());
      return Primary{listen_at(path, environment.user_id)};
    }
  }
  // The lock is let go before writing: an ending primary takes it too, and must not wait for a
  // write that waits for it to read.
  if (!message) {
    return Unsent{};
  }
  send_all(connection->get(), *message);
  return Secondary{};
}

}  // namespace woxel::ipc
