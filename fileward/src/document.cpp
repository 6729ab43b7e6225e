#include "fileward/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "base/utf8.h"
#include "fileward/paths.h"
#include "fileward/plain_text.h"
#include "fileward/unique_fd.h"

namespace fileward {

namespace {

bool is_regular(const struct stat& status) { return S_ISREG(status.st_mode); }

// Opens the regular file at `path` for reading, filling `status`: the descriptor, which the
// caller then owns, or why it was refused.
// - Looking before opening keeps a device from being opened at all; a FIFO or a device put in
//   its place meanwhile is still opened without blocking and refused by the second look.
std::variant<int, IoError, NotRegularFile> open_regular(const std::filesystem::path& path,
                                                        struct stat& status) {
  if (::stat(path.c_str(), &status) == 0 && !is_regular(status)) {
    return NotRegularFile{};
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return from_errno(errno);
  }
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return from_errno(error);
  }
  if (!is_regular(status)) {
    ::close(fd);
    return NotRegularFile{};
  }
  return fd;
}

// What `read(fd, status)` makes of the regular file at `path`, or why it was refused; the
// descriptor is closed afterwards.
template <class Result, class Read>
Result read_regular(const std::filesystem::path& path, Read read) {
  struct stat status {};
  auto opened = open_regular(path, status);
  if (auto* failure = std::get_if<IoError>(&opened)) {
    return std::move(*failure);
  }
  if (std::holds_alternative<NotRegularFile>(opened)) {
    return NotRegularFile{};
  }
  const UniqueFd file(std::get<int>(opened));
  return read(file.get(), status);
}

// Whether reading from `fd` to its end gives exactly the bytes of `text`, compared piece by
// piece as they are read.
bool reads_as(int fd, const textbuf::Text& text) {
  std::vector<char> buffer(std::size_t{1} << 16);
  const auto read_some = [&](std::size_t most) {
    for (;;) {
      const ssize_t count = ::read(fd, buffer.data(), most);
      if (count >= 0 || errno != EINTR) {
        return count;
      }
    }
  };
  for (std::string_view run : text.runs()) {
    while (!run.empty()) {
      const ssize_t count = read_some(std::min(buffer.size(), run.size()));
      if (count <= 0 || std::memcmp(buffer.data(), run.data(), static_cast<std::size_t>(count))) {
        return false;
      }
      run.remove_prefix(static_cast<std::size_t>(count));
    }
  }
  return read_some(1) == 0;
}

// Whether the file at `path` holds exactly `text`. Its size is compared first, so a save that
// changes the length reads nothing.
bool holds(const std::filesystem::path& path, const textbuf::Text& text) {
  struct stat status {};
  auto opened = open_regular(path, status);
  const int* fd = std::get_if<int>(&opened);
  if (fd == nullptr) {
    return false;
  }
  const UniqueFd file(*fd);
  return static_cast<std::size_t>(status.st_size) == text.size() && reads_as(file.get(), text);
}

// Hashes bytes in pieces of one fixed size whatever the pieces they arrive in, so that equal
// bytes always hash alike.
class PieceHash {
 public:
  void add(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t taken = std::min(bytes.size(), piece_bytes - piece_.size());
      piece_.append(bytes.substr(0, taken));
      bytes.remove_prefix(taken);
      if (piece_.size() == piece_bytes) {
        flush();
      }
    }
  }
  std::size_t done() {
    flush();
    return hash_;
  }

 private:
  static constexpr std::size_t piece_bytes = std::size_t{1} << 16;
  void flush() {
    // The combination of boost's hash_combine.
    hash_ ^=
        std::hash<std::string_view>{}(piece_) + 0x9e3779b97f4a7c15ULL + (hash_ << 6) + (hash_ >> 2);
    piece_.clear();
  }
  std::string piece_;
  std::size_t hash_ = 0;
};

// The bytes from `fd` to its end, held to `limit`.
std::variant<std::string, IoError, NotRegularFile> read_all(int fd, const struct stat& status,
                                                            std::size_t limit) {
  if (static_cast<std::uint64_t>(status.st_size) > limit) {
    return from_errno(EFBIG);
  }
  // Reading straight into the string, sized from the file's length plus one byte so that
  // reaching the end needs no growth, avoids a second copy of a large file.
  std::string bytes(status.st_size > 0 ? static_cast<std::size_t>(status.st_size) + 1 : 4096, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      bytes.resize(bytes.size() * 2);
    }
    const ssize_t count = ::read(fd, bytes.data() + used, bytes.size() - used);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      return from_errno(errno);
    }
    if (count == 0) {
      bytes.resize(used);
      return bytes;
    }
    used += static_cast<std::size_t>(count);
    // A file that grows while it is read is held to the limit too.
    if (used > limit) {
      return from_errno(EFBIG);
    }
  }
}

}  // namespace

std::variant<std::string, IoError, NotRegularFile> read_file_bytes(
    const std::filesystem::path& path, std::size_t limit) {
  using Bytes = std::variant<std::string, IoError, NotRegularFile>;
  return read_regular<Bytes>(
      path, [limit](int fd, const struct stat& status) { return read_all(fd, status, limit); });
}

std::variant<textbuf::Text, IoError, NotRegularFile, textbuf::InvalidUtf8> read_file_text(
    const std::filesystem::path& path) {
  using Loaded = std::variant<textbuf::Text, IoError, NotRegularFile, textbuf::InvalidUtf8>;
  return read_regular<Loaded>(path, [](int fd, const struct stat&) -> Loaded {
    auto loaded = textbuf::Text::load(fd);
    if (auto* text = std::get_if<textbuf::Text>(&loaded)) {
      return std::move(*text);
    }
    const auto& failure = std::get<textbuf::LoadFailure>(loaded);
    if (const auto* invalid = std::get_if<textbuf::InvalidUtf8>(&failure)) {
      return *invalid;
    }
    return from_errno(std::get<textbuf::ReadFailure>(failure).error);
  });
}

std::optional<IoError> save_bytes(const CacheEnv& env, const std::filesystem::path& target,
                                  const textbuf::Text& text, unsigned backups) {
  if (holds(target, text)) {
    return std::nullopt;
  }
  if (is_read_only(target)) {
    return from_errno(EACCES);
  }
  rotate_backups(env, target, backups);
  return write_atomic(target, text);
}

std::pair<std::size_t, std::size_t> fingerprint(const textbuf::Text& text) {
  PieceHash hash;
  for (const std::string_view run : text.runs()) {
    hash.add(run);
  }
  return {text.size(), hash.done()};
}

std::pair<std::size_t, std::size_t> fingerprint(std::string_view bytes) {
  PieceHash hash;
  hash.add(bytes);
  return {bytes.size(), hash.done()};
}

std::string document_title(bool modified, const std::optional<std::filesystem::path>& path,
                           std::string_view suffix) {
  const auto name = path ? final_component(*path) : std::nullopt;
  std::string title = modified ? "*" : "";
  title += name ? base::utf8::lossy(*name) : "Untitled";
  title += " \u2014 ";
  title += suffix;
  return title;
}

}  // namespace fileward

// The application's one format: instantiating it here checks the whole template once.
template class fileward::Document<fileward::PlainText>;
