#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "access.h"
#include "tree.h"

namespace textbuf {
namespace {

// How often a file that keeps changing under the reader is read again before giving up.
constexpr int attempts = 5;

struct Reading {
  NodePtr root;
  std::optional<LoadFailure> failure;
  bool changed = false;  // the file was shorter or longer than its size said
};

bool same_version(const struct stat& a, const struct stat& b) {
  return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && a.st_ino == b.st_ino;
}

// Reads up to `size` bytes at `offset` into `into`; fewer only at the end of the file.
ssize_t read_fully(int fd, char* into, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, into + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return -1;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Cuts bytes [0, usable) of a block into pieces, counting and checking them; false at the
// first invalid sequence, whose place `valid_up_to` then holds.
bool add_pieces(Builder& builder, const std::shared_ptr<Block>& block, std::size_t usable,
                std::size_t leaf, std::size_t loaded, std::size_t& valid_up_to) {
  const std::string_view view(block->bytes.get(), usable);
  for (std::size_t begin = 0; begin < usable;) {
    const std::size_t end = cut(view, begin, leaf);
    const Scan s = scan(view.substr(begin, end - begin));
    if (s.valid != end - begin) {
      valid_up_to = loaded + begin + s.valid;
      return false;
    }
    Piece piece;
    piece.block = block;
    piece.offset = static_cast<std::uint32_t>(begin);
    piece.length = static_cast<std::uint32_t>(end - begin);
    piece.counts = s.counts;
    builder.add(std::move(piece));
    begin = end;
  }
  return true;
}

// One reading of the whole file, `expected` bytes long by its status. A sequence that a
// block's end cuts short is carried over to the start of the next block.
Reading read_once(int fd, Shape shape, std::size_t expected) {
  Reading reading;
  Builder builder;
  char carry[4];
  std::size_t carried = 0;
  std::size_t offset = 0;  // bytes of the file read
  std::size_t loaded = 0;  // bytes of the file in pieces
  while (offset < expected) {
    const std::size_t size = std::min(shape.block, carried + (expected - offset));
    auto block = std::make_shared<Block>(size);
    std::memcpy(block->bytes.get(), carry, carried);
    const ssize_t n =
        read_fully(fd, block->bytes.get() + carried, size - carried, static_cast<off_t>(offset));
    if (n < 0) {
      reading.failure = ReadFailure{errno};
      return reading;
    }
    offset += static_cast<std::size_t>(n);
    const std::size_t filled = carried + static_cast<std::size_t>(n);
    if (filled < size) {
      reading.changed = true;
      return reading;
    }
    block->used = filled;
    const std::size_t usable =
        offset == expected ? filled : whole_sequences({block->bytes.get(), filled});
    std::size_t valid_up_to = 0;
    if (!add_pieces(builder, block, usable, shape.leaf, loaded, valid_up_to)) {
      reading.failure = InvalidUtf8{valid_up_to};
      return reading;
    }
    loaded += usable;
    carried = filled - usable;
    std::memcpy(carry, block->bytes.get() + usable, carried);
  }
  // The file may have grown past the size it had.
  char probe = 0;
  const ssize_t more = read_fully(fd, &probe, 1, static_cast<off_t>(offset));
  if (more != 0) {
    reading.changed = more > 0;
    if (more < 0) {
      reading.failure = ReadFailure{errno};
    }
    return reading;
  }
  reading.root = builder.finish();
  return reading;
}

}  // namespace

std::variant<Text, LoadFailure> Access::load(int fd, Shape shape,
                                             const std::function<void(int)>& between) {
  shape = normal(shape);
  for (int attempt = 0; attempt < attempts; ++attempt) {
    struct stat before {};
    if (fstat(fd, &before) != 0) {
      return ReadFailure{errno};
    }
    Reading reading = read_once(fd, shape, static_cast<std::size_t>(before.st_size));
    if (between) {
      between(attempt);
    }
    struct stat after {};
    if (fstat(fd, &after) != 0) {
      return ReadFailure{errno};
    }
    if (reading.changed || !same_version(before, after)) {
      continue;
    }
    if (reading.failure) {
      return *reading.failure;
    }
    return make(std::move(reading.root), shape, nullptr);
  }
  // Every reading met another version of the file: none of them is known to be whole.
  return ReadFailure{EAGAIN};
}

std::variant<Text, LoadFailure> Text::load(int fd, Shape shape) {
  return Access::load(fd, shape, nullptr);
}

}  // namespace textbuf
