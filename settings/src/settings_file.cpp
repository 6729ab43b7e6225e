/*
 * Reads and writes whole files through POSIX descriptors and parses unsigned decimal numbers. The
 * functions share no state and report failure by return value: `read` and `parse_unsigned` give an
 * empty optional, whereas an empty result from `replace` means success. An empty file reads as an
 * empty string, which callers can tell from a failed read.
 */
#include "oxel_core/settings_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <system_error>

#include "fileward/atomic.h"
#include "fileward/unique_fd.h"

namespace oxel_core::settings_file {

std::optional<std::string> read(const std::filesystem::path& path) {
  fileward::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return std::nullopt;
  }
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) {
      return content;
    }
    // An interrupted read matches neither this condition nor the next one, so the loop simply
    // tries again.
    if (got < 0 && errno != EINTR) {
      return std::nullopt;
    }
    if (got > 0) {
      content.append(buffer, static_cast<std::size_t>(got));
    }
  }
}

std::optional<fileward::IoError> replace(const std::filesystem::path& path,
                                         std::string_view bytes) {
  const std::filesystem::path dir = path.parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      return fileward::from_errno(ec.value());
    }
  }
  fileward::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    return fileward::from_errno(errno);
  }
  const int out = fd.get();
  if (auto error = fileward::write_all(
          bytes, [out](const char* data, std::size_t size) { return ::write(out, data, size); })) {
    return error;
  }
  return fd.close();
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  // One plus is dropped: "+7" gives 7, but "+" and "++7" are refused.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty()) {
    return std::nullopt;
  }
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned arithmetic would wrap silently. With value
    // 1844674407370955161 a digit 5 still fits and gives the maximum, while a digit 6 lowers the
    // bound to 1844674407370955160 and is refused.
    if (value > (max - digit) / 10) {
      return std::nullopt;
    }
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace oxel_core::settings_file
