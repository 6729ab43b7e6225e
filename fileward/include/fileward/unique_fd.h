// A file descriptor owned by one object: closed when the owner goes, or earlier through close()
// where the caller must see whether closing failed.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "fileward/error.h"

namespace fileward {

// - Takes the result of open(2) and the like as it is: a failed open leaves -1, which get()
//   returns and which is never closed.
// - Neither copyable nor movable, so one object owns the descriptor for its whole life.
// - The destructor swallows a failure to close; close() reports it.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }

  // Closes now so that a failure is seen: some file systems report a failed write only here.
  // Afterwards get() is -1, and a second close() fails with EBADF.
  std::optional<IoError> close() {
    if (::close(std::exchange(fd_, -1)) != 0) {
      return from_errno(errno);
    }
    return std::nullopt;
  }

 private:
  int fd_;
};

}  // namespace fileward
