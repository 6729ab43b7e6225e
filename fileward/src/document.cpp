#include "fileward/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/utf8.h"
#include "fileward/paths.h"
#include "fileward/plain_text.h"
#include "fileward/unique_fd.h"

namespace fileward {

namespace {

bool is_regular(const struct stat& status) { return S_ISREG(status.st_mode); }

// Whether the file at `path` holds exactly `bytes`. Its size is compared first, so a save that
// changes the length reads nothing.
bool holds(const std::filesystem::path& path, std::string_view bytes) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !is_regular(status) ||
      static_cast<std::size_t>(status.st_size) != bytes.size()) {
    return false;
  }
  const auto read = read_file_bytes(path, bytes.size());
  const auto* held = std::get_if<std::string>(&read);
  return held != nullptr && *held == bytes;
}

}  // namespace

std::variant<std::string, IoError, NotRegularFile> read_file_bytes(
    const std::filesystem::path& path, std::size_t limit) {
  // Looking before opening keeps a device from being opened at all; a FIFO or a device put in
  // its place meanwhile is still opened without blocking and refused by the second look.
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0 && !is_regular(status)) {
    return NotRegularFile{};
  }
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    return from_errno(errno);
  }
  if (fstat(file.get(), &status) != 0) {
    return from_errno(errno);
  }
  if (!is_regular(status)) {
    return NotRegularFile{};
  }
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
    const ssize_t count = ::read(file.get(), bytes.data() + used, bytes.size() - used);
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

std::optional<IoError> save_bytes(const CacheEnv& env, const std::filesystem::path& target,
                                  std::string_view bytes, unsigned backups) {
  if (holds(target, bytes)) {
    return std::nullopt;
  }
  if (is_read_only(target)) {
    return from_errno(EACCES);
  }
  rotate_backups(env, target, backups);
  return write_atomic(target, bytes);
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
