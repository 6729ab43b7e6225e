// Leaves the recovery journal a crashed woxel would leave for FILE after EDITS typed keys: runs
// of typing at a hundred places spread over the file, written into FOLDER the way the editor
// writes them (the file's identity, edits appended, no compaction). For the recovery figure.
//   woxel_journal_make FILE FOLDER EDITS
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fileward/journal.h"
#include "fileward/journal_writer.h"

namespace journal = fileward::journal;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: woxel_journal_make FILE FOLDER EDITS\n");
    return 1;
  }
  const std::filesystem::path file = std::filesystem::absolute(argv[1]);
  std::ifstream in(file, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  struct stat status {};
  ::stat(file.c_str(), &status);
  const std::int64_t mtime =
      std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
  const auto header = [&] {
    return journal::Header{
        journal::Identity{file.native(), text.size(), mtime, journal::content_hash(text)},
        std::nullopt, 0};
  };
  const long edits = std::strtol(argv[3], nullptr, 10);
  {
    journal::Writer writer(argv[2], header);
    constexpr long place_count = 100;
    for (long place = 0; place < place_count; ++place) {
      // Places from the end backwards, so the text before each stays where it was.
      std::size_t byte =
          text.size() / place_count * static_cast<std::size_t>(place_count - 1 - place);
      for (long key = place * edits / place_count; key < (place + 1) * edits / place_count; ++key) {
        writer.append(journal::Edit{byte++, 0, key % 7 == 6 ? " " : "k"});
      }
    }
    if (!writer.sync(std::chrono::seconds(120)) || writer.failure()) {
      std::fprintf(stderr, "woxel_journal_make: the journal was not written\n");
      return 1;
    }
    // The journal stays, as a crash leaves it: the writer must not remove it.
    std::quick_exit(0);
  }
}
