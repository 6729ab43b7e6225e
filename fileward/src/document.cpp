#include "fileward/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileward/paths.h"
#include "fileward/plain_text.h"
#include "fileward/unique_fd.h"

namespace fileward {

std::variant<std::string, IoError> read_file_bytes(const std::filesystem::path& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    return from_errno(errno);
  }
  // Reading straight into the string, sized from the file's length plus one byte so that
  // reaching the end needs no growth, avoids a second copy of a large file.
  struct stat status {};
  const bool sized = fstat(file.get(), &status) == 0 && status.st_size > 0;
  std::string bytes(sized ? static_cast<std::size_t>(status.st_size) + 1 : 4096, '\0');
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
  }
}

std::string document_title(bool modified, const std::optional<std::filesystem::path>& path,
                           std::string_view suffix) {
  const auto name = path ? final_component(*path) : std::nullopt;
  std::string title = modified ? "*" : "";
  title += name ? lossy_utf8(*name) : "Untitled";
  title += " \u2014 ";
  title += suffix;
  return title;
}

}  // namespace fileward

// The application's one format: instantiating it here checks the whole template once.
template class fileward::Document<fileward::PlainText>;
