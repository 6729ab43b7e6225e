#include "fileward/atomic.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "fileward/unique_fd.h"

namespace fileward {

namespace {

// The limit the kernel itself puts on links followed while resolving one path.
constexpr int max_link_hops = 40;

// Reading the umask through umask(2) means setting it for a moment, which races with other
// threads creating files; the kernel also shows it in /proc, so that is tried first.
mode_t process_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      char* end = nullptr;
      const unsigned long mask = std::strtoul(line.c_str() + 6, &end, 8);
      if (end != line.c_str() + 6) {
        return static_cast<mode_t>(mask & 0777);
      }
    }
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Reads a value of unknown size through a getxattr-like call, retrying when it grows between the
// size query and the read.
std::optional<std::string> read_sized(const std::function<ssize_t(char*, std::size_t)>& get) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) {
      return std::nullopt;
    }
    std::string buffer(static_cast<std::size_t>(size), '\0');
    const ssize_t got = get(buffer.data(), buffer.size());
    if (got >= 0) {
      buffer.resize(static_cast<std::size_t>(got));
      return buffer;
    }
    if (errno != ERANGE) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Every failure is ignored: attributes the file system or our privileges do not allow are
// simply not carried over.
void copy_extended_attributes(const std::filesystem::path& from, int to) {
  const char* source = from.c_str();
  const auto names = read_sized(
      [source](char* buffer, std::size_t size) { return ::listxattr(source, buffer, size); });
  if (!names) {
    return;
  }
  // The list is a run of names, each ending with a zero byte.
  for (std::size_t start = 0; start < names->size();) {
    const std::string name = names->c_str() + start;
    start += name.size() + 1;
    const auto value = read_sized([source, &name](char* buffer, std::size_t size) {
      return ::getxattr(source, name.c_str(), buffer, size);
    });
    if (value) {
      ::fsetxattr(to, name.c_str(), value->data(), value->size(), 0);
    }
  }
}

// Owner, group and attributes go first: changing the owner clears set-user-ID bits, which the
// final mode then restores.
void give_final_metadata(int fd, const std::filesystem::path& target) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) {
    const int ignored = ::fchmod(fd, 0666 & ~process_umask());
    static_cast<void>(ignored);
    return;
  }
  struct stat now {};
  if (::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid)) {
    const int ignored = ::fchown(fd, old.st_uid, old.st_gid);
    static_cast<void>(ignored);
  }
  copy_extended_attributes(target, fd);
  const int ignored = ::fchmod(fd, old.st_mode & 07777);
  static_cast<void>(ignored);
}

// Writes the content to a descriptor; the failure, if any.
using Content = std::function<std::optional<IoError>(int fd)>;

// The metadata is set before the flush so that it is on the device together with the content.
std::optional<IoError> fill(UniqueFd& file, const std::filesystem::path& target,
                            const Content& content) {
  const int fd = file.get();
  if (auto failure = content(fd)) {
    return failure;
  }
  give_final_metadata(fd, target);
  if (::fsync(fd) != 0) {
    return from_errno(errno);
  }
  return file.close();
}

// Makes the rename itself durable; a file system that cannot flush a directory still has the
// completed save, so a failure is ignored.
void sync_directory(const std::filesystem::path& target) {
  const std::filesystem::path directory =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) {
    const int ignored = ::fsync(dir.get());
    static_cast<void>(ignored);
  }
}

// Creates the temporary file of a save of `target` and puts its name in `temp`: "<target>.new"
// when that name is free, else "<target>.XXXXXX.new" with a random part that is free. Something
// already at a name is never opened, truncated or removed, since nothing tells a leftover of an
// interrupted save from a file someone keeps there; O_EXCL (which mkostemps uses too) also
// refuses a symbolic link at the name. Returns the descriptor, or -1 with errno set.
int create_temporary(const std::filesystem::path& target, std::string& temp) {
  temp = target.native() + ".new";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0 || errno != EEXIST) {
    return fd;
  }
  const std::string_view suffix = ".new";
  temp = target.native() + ".XXXXXX" + std::string(suffix);
  return ::mkostemps(temp.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
}

}  // namespace

// The mode is read rather than access(2) asked, because root may write any file and access(2)
// would let it replace one its owner marked as not to be changed.
bool is_read_only(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

std::optional<std::filesystem::path> save_target(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hop = 0; hop <= max_link_hops; ++hop) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error)) || error) {
      return current;
    }
    const std::filesystem::path link = std::filesystem::read_symlink(current, error);
    if (error) {
      return current;
    }
    // Kept unnormalised: ".." in a link text is resolved by the kernel against the real directory.
    current = link.is_absolute() ? link : current.parent_path() / link;
  }
  return std::nullopt;
}

std::optional<IoError> write_all(
    std::string_view bytes, const std::function<ssize_t(const char*, std::size_t)>& write_some) {
  while (!bytes.empty()) {
    const ssize_t written = write_some(bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return from_errno(errno);
    }
    if (written == 0) {
      return IoError{0, "failed to write whole buffer"};
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

namespace {

std::optional<IoError> write_atomic_with(const std::filesystem::path& path,
                                         const Content& content) {
  const auto target = save_target(path);
  if (!target) {
    return from_errno(ELOOP);
  }
  if (is_read_only(*target)) {
    return from_errno(EACCES);
  }
  std::string temp;
  UniqueFd file(create_temporary(*target, temp));
  if (file.get() < 0) {
    return from_errno(errno);
  }
  auto failure = fill(file, *target, content);
  if (!failure && ::rename(temp.c_str(), target->c_str()) != 0) {
    failure = from_errno(errno);
  }
  if (failure) {
    ::unlink(temp.c_str());
    return failure;
  }
  sync_directory(*target);
  return std::nullopt;
}

}  // namespace

std::optional<IoError> write_atomic(const std::filesystem::path& path, std::string_view bytes) {
  return write_atomic_with(path, [bytes](int fd) {
    return write_all(bytes,
                     [fd](const char* data, std::size_t size) { return ::write(fd, data, size); });
  });
}

std::optional<IoError> write_atomic(const std::filesystem::path& path, const textbuf::Text& text) {
  return write_atomic_with(path, [&text](int fd) -> std::optional<IoError> {
    if (const auto error = textbuf::write(fd, text)) {
      return from_errno(*error);
    }
    return std::nullopt;
  });
}

}  // namespace fileward
