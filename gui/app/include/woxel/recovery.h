// Unsaved work that survives a crash: the recovery journal each stored document with unsaved
// changes keeps, and the documents brought back from journals left by a process that ended
// without closing them.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileward/document.h"
#include "fileward/journal_writer.h"
#include "fileward/plain_text.h"

namespace woxel {
class Workspace;
}

namespace woxel::recovery {

using Store = fileward::Document<fileward::PlainText>;
using Clock = std::chrono::steady_clock;

// The process environment the journals' folder depends on.
struct Env {
  std::optional<std::string> xdg_state_home;  // $XDG_STATE_HOME
  std::optional<std::string> home;            // $HOME

  static Env from_process();
};

// $XDG_STATE_HOME/oxel/recovery, else $HOME/.local/state/oxel/recovery; absent without either.
std::optional<std::filesystem::path> folder(const Env& env);

// The recovery journal of one stored document, shared by its views.
// - While the document is modified, the journal follows its content: edits the views report
//   cost the edit; any other change (a merge, an edit the editor could not tell) rewrites the
//   journal as the one difference between the base and the content.
// - It goes, file and all, once the document is no longer modified (saved, reloaded, undone
//   back to the saved text) or is closed or discarded.
class Journal {
 public:
  // Without a folder nothing is ever written.
  explicit Journal(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

  // After `store`'s content changed by one edit: the `removed` bytes at `byte` became
  // `inserted`, which the content now holds there.
  void edited(const Store& store, std::size_t byte, std::size_t removed, std::string_view inserted);
  // Once per frame of a view of `store`; `keep` false when the view is closing with the
  // document's changes saved or discarded. The failure to show, once, when the journal cannot
  // be written.
  std::optional<std::string> settle(const Store& store, bool keep, Clock::time_point now);
  // Removes the journal now.
  void discard();
  // A journal recovered from an earlier run for `store` as recovered. Read whole, with `chain`
  // its last check, it is continued as it is; otherwise this journal's first write replaces it.
  void take_over(fileward::journal::JournalFile file, std::optional<std::uint64_t> chain,
                 const Store& store);
  bool active() const { return writer_ != nullptr; }

 private:
  void start(const Store& store);
  void rewrite(const Store& store);

  std::optional<std::filesystem::path> folder_;
  std::unique_ptr<fileward::journal::Writer> writer_;
  std::optional<fileward::journal::JournalFile> predecessor_;
  // The store's revision the journal describes, and whether it does describe it.
  std::uint64_t revision_ = 0;
  bool synced_ = false;
  // The store was unmodified at `revision_`: its content was its base.
  bool clean_ = false;
  // The base the journal's edits start from.
  const void* base_ = nullptr;
  std::optional<Clock::time_point> retry_after_;
  bool failure_shown_ = false;
};

// A document brought back from a journal.
struct Recovered {
  Store store;
  // "recovered unsaved changes from <time>", and what was lost when the journal was damaged.
  std::string notice;
  bool damaged = false;
  fileward::journal::JournalFile file;
  // The journal's last check when it was read whole and every record applied.
  std::optional<std::uint64_t> chain;
};

// What the journals of ended processes gave.
struct Found {
  std::vector<Recovered> documents;
  // One line for each journal that could not be used at all and was set aside.
  std::vector<std::string> messages;
};

// Reads every journal in `folder` whose writer has ended, oldest first. Each becomes a
// modified document: the file's current bytes with the edits replayed when it still matches
// the journal's base, otherwise the kept base with the edits, marked to ask about the change on
// disk at its first poll. Nothing is written to any document's file.
Found recover(const std::filesystem::path& folder);

// The recovered documents as tabs of `workspace`; a file the workspace shows already, unmodified,
// takes the recovered text in its view. Failures are shown in the active view.
void offer(Workspace& workspace, Found found);

// "2027-01-05 14:03:09" in local time, for a time in ns since the epoch.
std::string local_time(std::int64_t ns);

}  // namespace woxel::recovery
