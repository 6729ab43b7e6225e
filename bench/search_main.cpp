// Counts the matches of a pattern in a file with oxel_core::search::find_matches, so that the
// search can be timed as a whole process beside other programs.
//   woxel_search_bench FILE PATTERN
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "oxel_core/search.h"

namespace {

// A read-only mapping of a whole file; empty when the file cannot be mapped.
class Mapping {
 public:
  explicit Mapping(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      return;
    }
    struct stat info {};
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
      size_ = static_cast<std::size_t>(info.st_size);
      void* data = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      data_ = data == MAP_FAILED ? nullptr : data;
    }
    close(fd);
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (data_ != nullptr) {
      munmap(data_, size_);
    }
  }

  bool ok() const { return data_ != nullptr; }
  std::string_view text() const { return {static_cast<const char*>(data_), size_}; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: woxel_search_bench FILE PATTERN\n");
    return 2;
  }
  const Mapping file(argv[1]);
  if (!file.ok()) {
    std::fprintf(stderr, "woxel_search_bench: cannot read %s\n", argv[1]);
    return 1;
  }
  std::printf("%zu\n", oxel_core::search::find_matches(file.text(), argv[2]).size());
  return 0;
}
