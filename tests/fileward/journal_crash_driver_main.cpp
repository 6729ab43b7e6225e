// Types random edits into a document and journals them as the editor does, until it is killed:
// the crash test's driver. It first recovers the journal a killed run left in its folder, takes
// it over and goes on from the recovered text. Before each edit reaches the journal, the state
// it makes is appended to the log as (steady-clock ns, size, hash): whatever a recovery yields
// must be one of those states.
//   journal_crash_driver FOLDER LOG BASE-FILE SEED
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <variant>

#include "fileward/journal.h"
#include "fileward/journal_writer.h"

namespace journal = fileward::journal;

namespace {

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The journal a killed run left, with the text it gives.
std::optional<std::pair<journal::JournalFile, std::string>> recovered(
    const std::filesystem::path& folder, std::string_view base) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != journal::journal_extension) {
      continue;
    }
    auto file = journal::JournalFile::take(entry.path());
    if (!file) {
      continue;
    }
    const auto bytes = file->read_all();
    const auto* held = std::get_if<std::string>(&bytes);
    const auto found = held != nullptr ? journal::read(*held) : std::nullopt;
    if (!found) {
      std::fprintf(stderr, "journal_crash_driver: an unreadable journal\n");
      std::exit(2);
    }
    std::string text = journal::replay(base, found->records).text;
    return std::pair{std::move(*file), std::move(text)};
  }
  return std::nullopt;
}

void log_state(int log, const std::string& text) {
  const std::uint64_t entry[3] = {
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()),
      text.size(), journal::content_hash(text)};
  if (::write(log, entry, sizeof entry) != sizeof entry) {
    std::exit(3);
  }
}

// One random edit of `text`, as a person types: mostly a few characters, some deletions, now
// and then a pasted line.
journal::Edit random_edit(std::mt19937_64& random, const std::string& text, std::string& typed) {
  const std::size_t byte = random() % (text.size() + 1);
  const std::size_t kind = random() % 20;
  std::size_t removed = 0;
  if (kind < 5) {
    removed = std::min<std::size_t>(random() % 6, text.size() - byte);
    typed.clear();
  } else if (kind == 5) {
    typed = std::string(40 + random() % 160, static_cast<char>('a' + random() % 26)) + "\n";
  } else {
    typed = std::string(1 + random() % 3, static_cast<char>('a' + random() % 26));
  }
  return journal::Edit{byte, removed, typed};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: journal_crash_driver FOLDER LOG BASE-FILE SEED\n");
    return 1;
  }
  const std::filesystem::path folder = argv[1];
  const std::string base = read_whole(argv[3]);
  std::mt19937_64 random(std::strtoull(argv[4], nullptr, 10));
  const int log = ::open(argv[2], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (log < 0) {
    return 1;
  }
  auto found = recovered(folder, base);
  std::string text = found ? found->second : base;
  const auto header = [&base] {
    return journal::Header{journal::Identity{"base", base.size(), 0, journal::content_hash(base)},
                           base, 0};
  };
  journal::Writer writer(folder, header,
                         found ? std::optional(std::move(found->first)) : std::nullopt);
  log_state(log, text);
  writer.rewrite(journal::difference(base, text));
  std::string typed;
  for (std::uint64_t step = 0;; ++step) {
    const journal::Edit edit = random_edit(random, text, typed);
    text.replace(edit.byte, edit.removed, edit.inserted);
    log_state(log, text);
    writer.append(edit);
    if (journal::worth_compacting(writer.appended(), writer.whole()) || random() % 400 == 0) {
      writer.rewrite(journal::difference(base, text));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 1500));
  }
}
