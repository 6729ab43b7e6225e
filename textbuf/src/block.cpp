#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "tree.h"

namespace textbuf {
namespace {

constexpr std::size_t huge_page = std::size_t{1} << 21;
// The system's page size, which a mapping's length and its trimmed ends must be multiples of.
std::size_t page_size() {
  static const auto size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// A mapping of `length` bytes (a whole number of pages) that starts on a huge page, or null.
// The slack mapped to find the alignment is given back at once.
char* map_aligned(std::size_t length) {
  const std::size_t reserved = length + huge_page;
  void* mapped =
      mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    return nullptr;
  }
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = round_up(start, huge_page);
  if (aligned > start) {
    munmap(mapped, aligned - start);
  }
  const std::uintptr_t end = aligned + length;
  if (start + reserved > end) {
    munmap(reinterpret_cast<void*>(end), start + reserved - end);
  }
  char* bytes = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only advice: without huge pages the mapping works the same with small ones.
  madvise(bytes, length, MADV_HUGEPAGE);
#endif
  return bytes;
}

}  // namespace

void Release::operator()(char* bytes) const {
  if (mapped == 0) {
    delete[] bytes;
  } else {
    munmap(bytes, mapped);
  }
}

BlockBytes allocate(std::size_t size) {
  // A smaller block would only round a mapping up past its size; the system's allocator
  // places it.
  if (size >= huge_page) {
    const std::size_t length = round_up(size, page_size());
    if (char* bytes = map_aligned(length)) {
      return BlockBytes(bytes, Release{length});
    }
  }
  return BlockBytes(new char[size], Release{});
}

}  // namespace textbuf
