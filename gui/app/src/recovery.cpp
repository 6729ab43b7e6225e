#include "woxel/recovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <iostream>
#include <utility>
#include <variant>

#include "base/utf8.h"
#include "base/xdg.h"
#include "fileward/backup.h"
#include "fileward/journal.h"
#include "textbuf/text.h"
#include "woxel/workspace.h"

namespace woxel::recovery {

namespace journal = fileward::journal;
using fileward::PlainText;

namespace {

// Bases up to this size are kept in the journal, so that their edits survive a change of the
// file on disk; larger ones cost only their edits.
constexpr std::size_t kept_base = std::size_t{8} << 20;
constexpr auto retry = std::chrono::seconds(10);

std::int64_t mtime_ns(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    return 0;
  }
  return std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec;
}

// The header of `store`'s journal, made on the writer's thread: hashing (and for a small
// file copying) the base costs nothing on the typing path. The base is shared and immutable.
std::function<journal::Header()> header_of(const Store& store) {
  const auto base = store.base_value();
  std::optional<std::string> path;
  if (store.path()) {
    path = store.path()->native();
  }
  return [base, path] {
    journal::Header header;
    if (!path) {
      return header;
    }
    const textbuf::Text& bytes = base->bytes();
    header.base =
        journal::Identity{*path, bytes.size(), mtime_ns(*path), journal::content_hash(bytes)};
    if (bytes.size() <= kept_base) {
      header.base_copy = bytes.to_string();
    }
    return header;
  };
}

}  // namespace

Env Env::from_process() {
  return Env{base::xdg::variable("XDG_STATE_HOME"), base::xdg::variable("HOME")};
}

std::optional<std::filesystem::path> folder(const Env& env) {
  const auto state = base::xdg::state_home(env.xdg_state_home, env.home);
  if (!state) {
    return std::nullopt;
  }
  return *state / "oxel" / "recovery";
}

void Journal::edited(const Store& store, std::size_t byte, std::size_t removed,
                     std::string_view inserted) {
  if (!store.is_modified()) {
    discard();
    clean_ = true;
    revision_ = store.revision();
    return;
  }
  // The edit holds from what the journal describes only when it is the one change since then.
  const bool follows = store.revision() == revision_ + 1 &&
                       (writer_ ? synced_ && base_ == store.base_value().get() : clean_);
  if (!follows || !folder_ || retry_after_ || predecessor_) {
    synced_ = false;
    return;
  }
  if (!writer_) {
    writer_ =
        std::make_unique<journal::Writer>(*folder_, header_of(store), std::move(predecessor_));
    predecessor_.reset();
    base_ = store.base_value().get();
  }
  writer_->append(journal::Edit{byte, removed, inserted});
  revision_ = store.revision();
  synced_ = true;
  clean_ = false;
}

std::optional<std::string> Journal::settle(const Store& store, bool keep, Clock::time_point now) {
  if (!keep || !store.is_modified()) {
    discard();
    clean_ = keep;
    revision_ = store.revision();
    return std::nullopt;
  }
  clean_ = false;
  if (!folder_) {
    return std::nullopt;
  }
  if (writer_) {
    if (auto failure = writer_->failure()) {
      // A journal that cannot be written is tried afresh a little later.
      writer_.reset();
      retry_after_ = now + retry;
      if (!std::exchange(failure_shown_, true)) {
        return "failed to keep a recovery journal: " + fileward::to_text(*failure);
      }
      return std::nullopt;
    }
  }
  if (retry_after_ && now < *retry_after_) {
    return std::nullopt;
  }
  retry_after_.reset();
  if (!writer_ || base_ != store.base_value().get()) {
    start(store);
  } else if (!synced_ || revision_ != store.revision() ||
             journal::worth_compacting(writer_->appended(), writer_->whole())) {
    rewrite(store);
  }
  return std::nullopt;
}

void Journal::take_over(journal::JournalFile file, std::optional<std::uint64_t> chain,
                        const Store& store) {
  if (!chain || !folder_) {
    predecessor_ = std::move(file);
    return;
  }
  writer_ = std::make_unique<journal::Writer>(*folder_, header_of(store), std::move(file),
                                              std::chrono::seconds(1), chain);
  revision_ = store.revision();
  synced_ = true;
  clean_ = false;
  base_ = store.base_value().get();
}

void Journal::discard() {
  writer_.reset();
  if (predecessor_) {
    predecessor_->remove();
    predecessor_.reset();
  }
  synced_ = false;
  base_ = nullptr;
}

void Journal::start(const Store& store) {
  writer_.reset();
  writer_ = std::make_unique<journal::Writer>(*folder_, header_of(store), std::move(predecessor_));
  predecessor_.reset();
  base_ = store.base_value().get();
  rewrite(store);
}

void Journal::rewrite(const Store& store) {
  const textbuf::Text& text = store.content.bytes();
  if (store.path()) {
    // Only the stretch that differs from the base is copied, never the whole text.
    const auto change = textbuf::diff(store.base(), text).value_or(textbuf::Difference{});
    const std::string inserted = text.to_string({change.begin, change.new_end});
    writer_->rewrite(journal::Edit{change.begin, change.old_end - change.begin, inserted});
  } else {
    writer_->rewrite(journal::Whole{text.to_string()});
  }
  revision_ = store.revision();
  synced_ = true;
}

namespace {

// What one journal gives: a document, or why it cannot be used (nothing when it holds no
// change at all).
struct Brought {
  std::optional<Store> store;
  std::string notice;
  bool damaged = false;
  std::string why;
  std::optional<std::uint64_t> chain;
};

Brought unusable(std::string why) {
  Brought brought;
  brought.why = std::move(why);
  return brought;
}

// The bytes of the file `identity` names, when they are still its base; what it holds now
// otherwise (absent when it cannot be read).
struct OnDisk {
  bool matches = false;
  std::optional<textbuf::Text> bytes;
};

OnDisk on_disk(const journal::Identity& identity) {
  auto read = fileward::read_file_text(identity.path);
  if (auto* bytes = std::get_if<textbuf::Text>(&read)) {
    const bool same =
        bytes->size() == identity.size && journal::content_hash(*bytes) == identity.hash;
    return OnDisk{same, std::move(*bytes)};
  }
  if (std::holds_alternative<textbuf::InvalidUtf8>(read)) {
    return OnDisk{};  // not the base, which was text, and not a text to start from either
  }
  const auto* failure = std::get_if<fileward::IoError>(&read);
  // A file that never existed has the empty base it was journaled with.
  const bool missing = failure != nullptr && failure->code == ENOENT;
  return OnDisk{missing && identity.size == 0,
                missing ? std::optional<textbuf::Text>(textbuf::Text()) : std::nullopt};
}

// Whether the whole text is UTF-8. A valid text's runs never cut a character, so each run is
// checked alone.
bool is_valid(const textbuf::Text& text) {
  for (const std::string_view run : text.runs()) {
    if (!base::utf8::is_valid(run)) {
      return false;
    }
  }
  return true;
}

// The stored document of `text` made from `base`, modified, bound to `path` when there is one.
std::optional<Store> store_of(textbuf::Text base, textbuf::Text text,
                              const std::optional<std::string>& path, bool base_checked) {
  if ((!base_checked && !is_valid(base)) || !is_valid(text)) {
    return std::nullopt;
  }
  Store store = Store::create(PlainText{std::nullopt, std::move(base)});
  if (path) {
    store.set_path(*path);
  }
  store.content.text = std::move(text);
  store.pending = true;
  store.commit();
  store.bump_revision();
  return store;
}

Brought bring_back(const journal::Read& found, std::int64_t written_ns) {
  const journal::Header& header = found.header;
  textbuf::Text base;
  bool changed = false;
  std::optional<std::string> path;
  if (header.base) {
    path = header.base->path;
    OnDisk disk = on_disk(*header.base);
    changed = !disk.matches;
    if (disk.matches) {
      base = std::move(*disk.bytes);
    } else if (header.base_copy) {
      base = textbuf::Text(*header.base_copy);
    } else {
      return unusable(base::utf8::lossy(*path) +
                      " changed on disk, and the text the changes were made to was too large "
                      "to keep");
    }
  }
  journal::ReplayedText replayed = journal::replay(base, found.records);
  if (replayed.text == base && found.damage == journal::Damage::None) {
    return {};
  }
  const bool damaged =
      found.damage != journal::Damage::None || replayed.applied < found.records.size();
  // A base that is the file as it was opened is known to be UTF-8.
  auto store = store_of(std::move(base), std::move(replayed.text), path, header.base && !changed);
  if (!store) {
    return unusable("the recovered text is not valid UTF-8");
  }
  if (changed) {
    // The first poll then finds the file unlike the base and asks what to do.
    store->recheck_disk();
  }
  std::string notice = "recovered unsaved changes from " + local_time(written_ns);
  if (damaged) {
    notice += " (the journal was damaged: the latest changes may be missing)";
  }
  return {std::move(store), std::move(notice), damaged, "",
          damaged ? std::nullopt : std::optional(found.chain)};
}

// The journals in `folder` in the order they were last written, oldest first.
std::vector<std::filesystem::path> journals_in(const std::filesystem::path& folder) {
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const auto& path = entry.path();
    if (path.extension() == journal::journal_extension && entry.is_regular_file(error)) {
      found.emplace_back(entry.last_write_time(error), path);
    } else if (path.extension() == journal::rewriting_extension) {
      // A rewrite a crash cut short: the journal it was to replace is still whole.
      if (auto left = journal::JournalFile::take(path)) {
        left->remove();
      }
    }
  }
  std::sort(found.begin(), found.end());
  std::vector<std::filesystem::path> paths;
  for (auto& [time, path] : found) {
    paths.push_back(std::move(path));
  }
  return paths;
}

// Sets the journal aside and says so in one line.
std::string set_aside(journal::JournalFile& file, const std::string& why) {
  const std::string name = base::utf8::lossy(file.path().filename().native());
  auto aside = file.set_aside();
  if (const auto* moved = std::get_if<std::filesystem::path>(&aside)) {
    return "recovery journal " + name + " set aside as " + base::utf8::lossy(moved->native()) +
           ": " + why;
  }
  return "recovery journal " + name + " cannot be used (" + why +
         ") nor set aside: " + fileward::to_text(std::get<fileward::IoError>(aside));
}

}  // namespace

Found recover(const std::filesystem::path& folder) {
  Found found;
  for (const auto& path : journals_in(folder)) {
    auto file = journal::JournalFile::take(path);
    if (!file) {
      continue;  // its writer is still running
    }
    auto bytes = file->read_all();
    if (const auto* failure = std::get_if<fileward::IoError>(&bytes)) {
      found.messages.push_back(
          set_aside(*file, "it cannot be read: " + fileward::to_text(*failure)));
      continue;
    }
    const auto read = journal::read(std::get<std::string>(bytes));
    if (!read) {
      found.messages.push_back(set_aside(*file, "its header is damaged"));
      continue;
    }
    Brought brought = bring_back(*read, file->modified_ns());
    if (brought.store) {
      found.documents.push_back(Recovered{std::move(*brought.store), std::move(brought.notice),
                                          brought.damaged, std::move(*file), brought.chain});
    } else if (!brought.why.empty()) {
      found.messages.push_back(set_aside(*file, brought.why));
    } else {
      file->remove();
    }
  }
  return found;
}

namespace {

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) {
    return true;
  }
  return fileward::normalised_absolute(a) == fileward::normalised_absolute(b);
}

// The view in `workspace` showing the file at `path`, if any.
Document* showing(Workspace& workspace, const std::filesystem::path& path) {
  for (Document& view : workspace.documents) {
    if (view.store->path() && same_file(*view.store->path(), path)) {
      return &view;
    }
  }
  return nullptr;
}

// The recovered document in the view that shows its file, unmodified, already.
void take_into(Document& view, Recovered recovered) {
  const std::uint64_t replaced = view.store->revision();
  *view.store = std::move(recovered.store);
  while (view.store->revision() <= replaced) {
    view.store->bump_revision();
  }
  view.reload_into_editor();
  view.journal->take_over(std::move(recovered.file), recovered.chain, *view.store);
}

}  // namespace

namespace {

// One recovered document as a tab of `workspace`, or in the view that shows its file already;
// a file shown modified already gets a message instead.
void bring_in(Workspace& workspace, Recovered recovered, std::vector<std::string>& messages) {
  const std::string notice = recovered.notice;
  const bool damaged = recovered.damaged;
  Document* view = nullptr;
  if (const auto& path = recovered.store.path()) {
    view = showing(workspace, *path);
    if (view != nullptr && view->store->is_modified()) {
      messages.push_back(
          set_aside(recovered.file, base::utf8::lossy(path->native()) + " is open already"));
      return;
    }
  }
  if (view != nullptr) {
    take_into(*view, std::move(recovered));
  } else {
    auto file = std::move(recovered.file);
    workspace.insert_after_active(Document::from_store(std::move(recovered.store), next_pane_id()));
    view = &workspace.documents[workspace.active];
    view->journal->take_over(std::move(file), recovered.chain, *view->store);
  }
  if (damaged) {
    view->show_failure(notice);
  } else {
    view->notice =
        Notice{.text = notice, .failure = false, .shown = std::nullopt, .touched = false};
  }
}

}  // namespace

void offer(Workspace& workspace, Found found) {
  // A file named on the command line stays in front; the recovered tabs open beside it.
  std::optional<PaneId> front;
  if (workspace.active < workspace.documents.size() &&
      workspace.documents[workspace.active].store->path()) {
    front = workspace.documents[workspace.active].id;
  }
  for (Recovered& recovered : found.documents) {
    bring_in(workspace, std::move(recovered), found.messages);
  }
  for (std::size_t i = 0; front && i < workspace.documents.size(); ++i) {
    if (workspace.documents[i].id == *front) {
      workspace.active = i;
      workspace.focus_request = *front;
      workspace.dock.focus_or_add(*front);
    }
  }
  if (found.messages.empty()) {
    return;
  }
  std::string line;
  for (const std::string& message : found.messages) {
    line += (line.empty() ? "" : "; ") + message;
  }
  if (workspace.active < workspace.documents.size()) {
    workspace.documents[workspace.active].show_failure(line);
  } else {
    std::cerr << line << "\n";
  }
}

std::string local_time(std::int64_t ns) {
  const std::time_t seconds = static_cast<std::time_t>(ns / 1'000'000'000);
  std::tm parts{};
  if (::localtime_r(&seconds, &parts) == nullptr) {
    return "an unknown time";
  }
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return std::string(text, length);
}

}  // namespace woxel::recovery
