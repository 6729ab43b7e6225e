// Keeping a recovery journal on disk: the journal files themselves (created private, locked by
// the process writing them) and the writer that appends a document's edits to one from a thread
// of its own, so that typing never waits for the disk.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "fileward/error.h"
#include "fileward/journal.h"

namespace fileward::journal {

// Journal files end in this; a file being rewritten ends in rewriting_extension until it takes the
// journal's name.
inline constexpr std::string_view journal_extension = ".journal";
inline constexpr std::string_view rewriting_extension = ".rewriting";

// Makes `folder` and its missing parents, private to the user (0700); an existing folder is
// made private too. Refuses a symbolic link at `folder`.
std::optional<IoError> ensure_folder(const std::filesystem::path& folder);

// One journal file, open and locked (flock) by this process, so that no other process takes it
// for the journal of a program that ended. Closing it releases the lock. Movable.
class JournalFile {
 public:
  // A new file with a name of its own in `folder` (mode 0600, never through a link).
  static std::variant<JournalFile, IoError> create(const std::filesystem::path& folder);
  // A new file at exactly `path`, likewise.
  static std::variant<JournalFile, IoError> create_at(const std::filesystem::path& path);
  // The file at `path` when no live process holds it; absent when one does or it cannot be
  // opened (a symbolic link is not followed).
  static std::optional<JournalFile> take(const std::filesystem::path& path);

  JournalFile(JournalFile&& other) noexcept;
  JournalFile& operator=(JournalFile&& other) noexcept;
  JournalFile(const JournalFile&) = delete;
  JournalFile& operator=(const JournalFile&) = delete;
  ~JournalFile();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  // The whole file.
  std::variant<std::string, IoError> read_all() const;
  // When it was last written, in ns since the epoch.
  std::int64_t modified_ns() const;
  // Removes the file, then lets it go.
  void remove();
  // Renames it to `path` (the lock stays with it).
  std::optional<IoError> rename_to(const std::filesystem::path& path);
  // Renames it to `<name>.set-aside` beside itself (kept, not deleted); the new path, or the
  // error when the rename failed.
  std::variant<std::filesystem::path, IoError> set_aside();

 private:
  JournalFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void close();

  int fd_ = -1;
  std::filesystem::path path_;
};

// Appends a document's edits to its journal file from a thread of its own.
// - The calls are made on one thread (the interface's) and cost a copy of the record's bytes;
//   the writer's thread writes what was appended and flushes it to the device (fdatasync) at
//   most once per `interval`, the first time at once.
// - `header` runs on the writer's thread before its first write (it may hash a large base).
// - Given a `file` to take over (a journal recovered from an earlier run), the first record
//   must come through `rewrite`, which replaces the old journal whole; unless the file was read
//   whole and undamaged and `chain` is its last check: then records are appended after it.
// - Going away, the writer stops its thread and removes the file: a document that ends in an
//   orderly way leaves no journal. Only a crash leaves one.
class Writer {
 public:
  using Clock = std::chrono::steady_clock;

  Writer(std::filesystem::path folder, std::function<Header()> header,
         std::optional<JournalFile> file = std::nullopt,
         Clock::duration interval = std::chrono::seconds(1),
         std::optional<std::uint64_t> chain = std::nullopt);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void append(const Record& record);
  // The journal becomes the header and `record` alone, written to a new file that takes the
  // journal's name once it is complete (a crash meanwhile leaves the old journal).
  void rewrite(const Record& record);
  // Bytes appended since the journal was last written whole, and that whole record's size.
  std::size_t appended() const { return appended_; }
  std::size_t whole() const { return whole_; }

  // Writes what was appended now and waits until it is on disk or failed, at most `timeout`;
  // false when it was not written by then. For tests, benchmarks and tools.
  bool sync(std::chrono::milliseconds timeout);
  // The last failure of the writer's thread since the journal was last rewritten; what was
  // appended after a failure waits for the next rewrite.
  std::optional<IoError> failure() const;
  // The journal's path once the file exists.
  std::optional<std::filesystem::path> path() const;

 private:
  void run();
  // Writes what was taken: a whole journal when `salt` (the new chain's) is given, else records
  // that follow what the file holds. The failure, if any.
  std::optional<IoError> write_taken(std::optional<std::uint64_t> salt, const std::string& bytes);
  std::optional<IoError> replace_whole(std::uint64_t salt, const std::string& bytes);

  // The interface thread's own.
  std::uint64_t chain_ = 0;
  std::size_t appended_ = 0;
  std::size_t whole_ = 0;

  // The writer thread's own.
  std::filesystem::path folder_;
  std::function<Header()> make_header_;
  std::optional<Header> header_;
  std::optional<JournalFile> file_;
  const Clock::duration interval_;
  // The salt of the first records, when no rewrite came first.
  const std::uint64_t first_salt_;
  // The file holds a journal this writer wrote whole, which appended records follow.
  bool current_ = false;

  // Shared, under `mutex_`.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable written_;
  std::string pending_;
  std::optional<std::uint64_t> rewrite_salt_;
  std::uint64_t generation_ = 0;
  std::uint64_t written_generation_ = 0;
  bool sync_wanted_ = false;
  bool stop_ = false;
  std::optional<IoError> failure_;
  std::optional<std::filesystem::path> path_;

  std::thread thread_;
};

}  // namespace fileward::journal
