// The stored document: one file's content in memory with its undo history, the bytes last read
// or written, its backups and the watcher that notices changes made by other programs.
#pragma once

#include <cassert>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "fileward/atomic.h"
#include "fileward/backup.h"
#include "fileward/error.h"
#include "fileward/history.h"
#include "fileward/paths.h"
#include "fileward/watch.h"
#include "textbuf/text.h"

namespace fileward {

// A content type a document can hold.
// - `parse` turns bytes into a value or the format's own `ParseError`; `take` does the same for a
//   text loaded from a file, which `textbuf::Text::load` checked to be UTF-8, and `not_utf8` is
//   the format's error for a file that is not. `bytes` is the serialised text, `serialise` a
//   copy of it.
// - `merge(base, ours, theirs, path)` is absent when the three cannot be merged.
// - The history keeps its steps as differences (see Steppable).
template <class F>
concept FileFormat = Steppable<F> &&
    requires(const F& value, std::string_view bytes, const textbuf::Text& text,
             const std::filesystem::path& path) {
  typename F::ParseError;
  { F::parse(bytes) } -> std::same_as<std::variant<F, typename F::ParseError>>;
  { F::take(text) } -> std::same_as<std::variant<F, typename F::ParseError>>;
  { F::not_utf8(textbuf::InvalidUtf8{}) } -> std::same_as<typename F::ParseError>;
  { value.bytes() } -> std::convertible_to<const textbuf::Text&>;
  { value.serialise() } -> std::same_as<std::string>;
  { F::merge(text, text, text, path) } -> std::same_as<std::optional<F>>;
};

// What reading refuses without reading it: a FIFO, a device, a socket or a directory.
struct NotRegularFile {
  static constexpr std::string_view text = "not a regular file";
};

// Failure to open or reload a file. The shown text carries no detail of the inner error.
template <class E>
struct OpenError {
  struct Read {
    IoError error;
  };
  struct Parse {
    E error;
  };
  std::variant<Read, Parse, NotRegularFile> failure;

  std::string text() const {
    if (std::holds_alternative<NotRegularFile>(failure)) {
      return std::string(NotRegularFile::text);
    }
    return std::holds_alternative<Read>(failure) ? "could not read file" : "could not parse file";
  }
};

// Failure to write a file; its one kind is the write's system error.
struct SaveError {
  IoError error;

  std::string text() const { return "could not write file"; }
};

enum class PollOutcome { Reloaded, Conflict, Unchanged };

// The whole content of the regular file at `path`, or why it was not read.
// - Anything else is refused before a byte is read, without waiting on it: a FIFO without a
//   writer or a device that would block does not hold up the caller.
// - A file larger than `limit` bytes fails with EFBIG.
std::variant<std::string, IoError, NotRegularFile> read_file_bytes(
    const std::filesystem::path& path, std::size_t limit = std::numeric_limits<std::size_t>::max());

// The text of the regular file at `path`, loaded into blocks by `textbuf::Text::load`, which
// checks its UTF-8 as it reads; opened and refused exactly as `read_file_bytes` does.
std::variant<textbuf::Text, IoError, NotRegularFile, textbuf::InvalidUtf8> read_file_text(
    const std::filesystem::path& path);

// The value of the file at `path` to open a document of, or the failure the user is shown.
template <FileFormat F>
std::variant<F, OpenError<typename F::ParseError>> read_to_open(const std::filesystem::path& path) {
  using Error = OpenError<typename F::ParseError>;
  auto read = read_file_text(path);
  if (auto* failure = std::get_if<IoError>(&read)) {
    return Error{typename Error::Read{std::move(*failure)}};
  }
  if (std::holds_alternative<NotRegularFile>(read)) {
    return Error{NotRegularFile{}};
  }
  if (const auto* invalid = std::get_if<textbuf::InvalidUtf8>(&read)) {
    return Error{typename Error::Parse{F::not_utf8(*invalid)}};
  }
  auto parsed = F::take(std::get<textbuf::Text>(std::move(read)));
  if (auto* failure = std::get_if<typename F::ParseError>(&parsed)) {
    return Error{typename Error::Parse{std::move(*failure)}};
  }
  return std::get<F>(std::move(parsed));
}

// Saves `text` at `target` as a document is saved, following a symbolic link to its target:
// - when the file already holds exactly these bytes (compared as they are read, never read
//   whole), nothing is written and no backup is made, so saving again cannot push the previous
//   version out of the backups;
// - a file its owner may not write is refused with EACCES before any backup moves;
// - otherwise `backups` copies rotate (failures ignored) and the text is written atomically.
std::optional<IoError> save_bytes(const CacheEnv& env, const std::filesystem::path& target,
                                  const textbuf::Text& text, unsigned backups);

// The length and a hash of a text, the same for equal bytes however they are cut into pieces.
std::pair<std::size_t, std::size_t> fingerprint(const textbuf::Text& text);
std::pair<std::size_t, std::size_t> fingerprint(std::string_view bytes);

// "*" when modified, the file's name (or "Untitled"), " — " and `suffix`.
std::string document_title(bool modified, const std::optional<std::filesystem::path>& path,
                           std::string_view suffix);

// - Single-threaded: only the interface thread touches it; the watcher's flag is the only state
//   shared with another thread. Movable, not copyable.
// - `revision` counts the changes of `content` the document makes or is told of, so that caches
//   of what is derived from the content can tell when to refresh.
template <FileFormat F>
class Document {
 public:
  using Error = OpenError<typename F::ParseError>;

  // An untitled document of `initial`, not modified, with no watcher.
  static Document create(F initial);
  // Reads and parses the file, then watches it; without a watcher when watching cannot start.
  // Only a regular file is read: anything else fails at once with NotRegularFile.
  static std::variant<Document, Error> open(const std::filesystem::path& path);

  // The view writes the content directly and then sets `pending`.
  F content;
  bool pending = false;

  // The path exactly as given: not made absolute, not normalised.
  const std::optional<std::filesystem::path>& path() const { return path_; }
  // The serialised content as last read, adopted or written: a snapshot that shares its blocks
  // with the content and the history's steps.
  const textbuf::Text& base() const { return base_->bytes(); }
  // The value `base` reads, shared. It never changes, so another thread may read it for as long
  // as it holds it.
  std::shared_ptr<const F> base_value() const { return base_; }
  const History<F>& history() const { return history_; }
  bool has_watcher() const { return watcher_.has_value(); }
  std::uint64_t revision() const { return revision_; }
  unsigned backups() const { return backups_; }
  const CacheEnv& env() const { return env_; }

  void set_limit(std::size_t limit) { history_.set_limit(limit); }
  void set_backups(unsigned count) { backups_ = count; }
  void set_env(CacheEnv env) { env_ = std::move(env); }
  // For the view after it wrote `content`.
  void bump_revision() { ++revision_; }
  // The document now stands for `path` and watches it; the old watcher is dropped.
  void set_path(std::filesystem::path path);
  // The next poll reads the file as if the watcher had seen it change.
  void recheck_disk() {
    if (watcher_) {
      watcher_->rearm();
    }
  }

  bool is_modified() const;
  // A pending content that differs in its bytes from the current step becomes a new step.
  // - Without `edit` the content is compared with the whole current step.
  // - With `edit` (how the view changed the current step's bytes into the content's) it costs
  //   the edit; an edit that does not fit the sizes is ignored. Only an edit made while nothing
  //   was pending can be told: a pending change (a merge's) is part of what differs.
  void commit(const typename F::Edit* edit = nullptr);
  // Commits, then steps back; false when there was no earlier step.
  bool undo();
  // Steps forward without committing; false when there was no later step.
  bool redo();
  // The bytes of the content the last undo or redo changed (see StepRange), so that a view
  // need not compare whole texts; absent before any, and after a redo that first dropped a
  // pending content (what changed then is more than the step).
  const std::optional<StepRange>& last_step() const { return last_step_; }
  // `value`, read from the file, becomes the content and the base, and the saved step.
  // - Pending changes are committed first, and a value whose bytes differ from the current
  //   step's is one new step after it, so undo brings back what was there before, unsaved
  //   edits included. The redo steps and the limit go as with any new step.
  // - Path and watcher stay.
  void adopt(F value);
  std::string title(std::string_view suffix) const;
  // Reads the file again and adopts it; does nothing without a path. Unchanged on failure.
  std::optional<Error> reload();
  // Saves the content at `target` (see save_bytes), which may differ from path(); the document
  // then counts as saved, also when the file already held the content and nothing was written.
  // On failure nothing in the document changes.
  std::optional<SaveError> write_to(const std::filesystem::path& target);
  // - Unchanged while the watcher saw nothing: one atomic exchange, no system call.
  // - Reloaded when the file's new bytes were adopted because nothing was modified; Conflict
  //   (reported once per outside change) when the document is modified.
  // - A file that cannot be read or parsed is looked at again at every later poll.
  PollOutcome poll();
  // Merges the file on disk into the content as one new step (pending changes are committed
  // first); false, with nothing changed, when there is no path, the file cannot be read or the
  // merge is refused.
  // - The bytes read become the base, the merge base of a later change; the saved step is the
  //   merged one when it equals them, otherwise there is none, as no step matches the file.
  bool merge_disk();

 private:
  using Snapshot = typename History<F>::Snapshot;

  explicit Document(const Snapshot& initial)
      : content(*initial), base_(initial), history_(initial) {}

  std::optional<std::filesystem::path> path_;
  // Never null.
  Snapshot base_;
  History<F> history_;
  unsigned backups_ = 1;
  std::optional<Watcher> watcher_;
  CacheEnv env_ = CacheEnv::from_process();
  std::uint64_t revision_ = 0;
  // The length and hash of the bytes on disk last reported as a conflict with this base. One
  // outside change can raise several events (the rename seen in the folder, then the new file
  // watched), and each would otherwise report it again and restart the prompt's guard.
  std::optional<std::pair<std::size_t, std::size_t>> reported_conflict_;
  std::optional<StepRange> last_step_;

  PollOutcome poll_unreadable(const textbuf::InvalidUtf8* invalid);
};

template <FileFormat F>
Document<F> Document<F>::create(F initial) {
  return Document(std::make_shared<const F>(std::move(initial)));
}

template <FileFormat F>
auto Document<F>::open(const std::filesystem::path& path) -> std::variant<Document, Error> {
  auto read = read_to_open<F>(path);
  if (auto* failure = std::get_if<Error>(&read)) {
    return std::move(*failure);
  }
  Document document(std::make_shared<const F>(std::get<F>(std::move(read))));
  document.set_path(path);
  return document;
}

template <FileFormat F>
void Document<F>::set_path(std::filesystem::path path) {
  watcher_.reset();
  path_ = std::move(path);
  watcher_ = Watcher::create(*path_);
}

template <FileFormat F>
bool Document<F>::is_modified() const {
  return pending || history_.saved() != history_.cursor();
}

template <FileFormat F>
void Document<F>::commit(const typename F::Edit* edit) {
  if (!pending) {
    return;
  }
  pending = false;
  history_.record(content, edit);
}

template <FileFormat F>
bool Document<F>::undo() {
  commit();
  const auto stepped = history_.back(content);
  if (!stepped) {
    return false;
  }
  last_step_ = stepped;
  ++revision_;
  return true;
}

template <FileFormat F>
bool Document<F>::redo() {
  if (history_.cursor() + 1 >= history_.size()) {
    return false;
  }
  const bool dropped = pending;
  if (pending) {
    // The content no longer holds the current step's bytes: it starts again from that step.
    content = history_.step(history_.cursor());
  }
  const auto stepped = history_.forward(content);
  last_step_ = dropped ? std::nullopt : stepped;
  ++revision_;
  return true;
}

template <FileFormat F>
void Document<F>::adopt(F value) {
  commit();
  // Committed, the content holds the current step's bytes.
  if (!(content.bytes() == value.bytes())) {
    content = std::move(value);
    history_.record(content);
    ++revision_;
  }
  base_ = history_.anchor_at_cursor(content);
  reported_conflict_.reset();
  history_.mark_saved();
}

template <FileFormat F>
std::string Document<F>::title(std::string_view suffix) const {
  return document_title(is_modified(), path_, suffix);
}

template <FileFormat F>
auto Document<F>::reload() -> std::optional<Error> {
  if (!path_) {
    return std::nullopt;
  }
  auto read = read_to_open<F>(*path_);
  if (auto* failure = std::get_if<Error>(&read)) {
    return std::move(*failure);
  }
  adopt(std::get<F>(std::move(read)));
  return std::nullopt;
}

template <FileFormat F>
std::optional<SaveError> Document<F>::write_to(const std::filesystem::path& target) {
  if (auto failure = save_bytes(env_, target, content.bytes(), backups_)) {
    return SaveError{std::move(*failure)};
  }
  commit();
  // The bytes written are the current step's: the base and the history share one copy of them.
  base_ = history_.anchor_at_cursor(content);
  reported_conflict_.reset();
  history_.mark_saved();
  return std::nullopt;
}

template <FileFormat F>
PollOutcome Document<F>::poll() {
  if (!watcher_ || !watcher_->take_changed()) {
    return PollOutcome::Unchanged;
  }
  assert(path_.has_value());  // a watcher is only ever started for the document's path
  auto read = read_file_text(*path_);
  auto* text = std::get_if<textbuf::Text>(&read);
  if (text == nullptr) {
    return poll_unreadable(std::get_if<textbuf::InvalidUtf8>(&read));
  }
  if (*text == base()) {
    return PollOutcome::Unchanged;
  }
  if (is_modified()) {
    const auto seen = fingerprint(*text);
    if (reported_conflict_ == seen) {
      return PollOutcome::Unchanged;
    }
    reported_conflict_ = seen;
    return PollOutcome::Conflict;
  }
  auto parsed = F::take(std::move(*text));
  if (std::holds_alternative<typename F::ParseError>(parsed)) {
    watcher_->rearm();
    return PollOutcome::Unchanged;
  }
  adopt(std::get<F>(std::move(parsed)));
  return PollOutcome::Reloaded;
}

// A file that could not be loaded is looked at again later. Bytes that are not UTF-8 still
// differ from the base and conflict with a modified document, as any other outside change does;
// they are read again as bytes only for their fingerprint.
template <FileFormat F>
PollOutcome Document<F>::poll_unreadable(const textbuf::InvalidUtf8* invalid) {
  if (invalid == nullptr || !is_modified()) {
    watcher_->rearm();
    return PollOutcome::Unchanged;
  }
  const auto bytes = read_file_bytes(*path_);
  const auto* read = std::get_if<std::string>(&bytes);
  if (read == nullptr) {
    watcher_->rearm();
    return PollOutcome::Unchanged;
  }
  const auto seen = fingerprint(*read);
  if (reported_conflict_ == seen) {
    return PollOutcome::Unchanged;
  }
  reported_conflict_ = seen;
  return PollOutcome::Conflict;
}

template <FileFormat F>
bool Document<F>::merge_disk() {
  if (!path_) {
    return false;
  }
  auto theirs = read_file_text(*path_);
  auto* read = std::get_if<textbuf::Text>(&theirs);
  if (read == nullptr) {
    return false;
  }
  auto merged = F::merge(base(), content.bytes(), *read, *path_);
  if (!merged) {
    return false;
  }
  commit();
  content = std::move(*merged);
  pending = true;
  commit();
  ++revision_;
  if (content.bytes() == *read) {
    base_ = history_.anchor_at_cursor(content);
    reported_conflict_.reset();
    history_.mark_saved();
    return true;
  }
  history_.forget_saved();
  // The merge took this text, so it is valid; were the format to refuse it, the old base would
  // stay.
  auto disk = F::take(std::move(*read));
  if (auto* value = std::get_if<F>(&disk)) {
    base_ = std::make_shared<const F>(std::move(*value));
    reported_conflict_.reset();
  }
  return true;
}

}  // namespace fileward
