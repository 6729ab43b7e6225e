// The Open, Save and Save As commands on a stored document, asking the user for a file through a
// dialog where needed; each returns an outcome for the document view to act on.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "fileward/document.h"
#include "fileward/plain_text.h"

namespace oxel_core::files {

// The platform's file dialog: no filters, no title, no suggested name, only a starting directory.
// Each call blocks until the user chooses a file (its path) or cancels (nothing).
class Dialog {
 public:
  virtual ~Dialog() = default;
  virtual std::optional<std::filesystem::path> open_file(
      const std::filesystem::path& start_dir) = 0;
  virtual std::optional<std::filesystem::path> save_file(
      const std::filesystem::path& start_dir) = 0;
};

// The user closed the dialog without choosing a file.
struct Cancelled {};
// A message for the user.
struct Failed {
  std::string message;
};
// A newly read document, owned by the receiver.
template <fileward::FileFormat F>
struct BasicOpened {
  std::unique_ptr<fileward::Document<F>> document;
};
struct Saved {};

template <fileward::FileFormat F>
using BasicOpenOutcome = std::variant<BasicOpened<F>, Cancelled, Failed>;
using SaveOutcome = std::variant<Saved, Cancelled, Failed>;

// The application's instantiation.
using Opened = BasicOpened<fileward::PlainText>;
using OpenOutcome = BasicOpenOutcome<fileward::PlainText>;

// Where both dialogs start: the parent of `document_path` when there is one (the empty path for a
// bare file name); otherwise the current directory, or the empty path when that cannot be read.
std::filesystem::path start_dir(const std::optional<std::filesystem::path>& document_path);

// "failed to open <path>: <error text>", the path with U+FFFD for bytes that are not UTF-8.
std::string open_failure(const std::filesystem::path& path, std::string_view error_text);

// "failed to save: <error text>".
std::string save_failure(std::string_view error_text);

// Reads, decodes and watches the file at `path`.
template <fileward::FileFormat F = fileward::PlainText>
BasicOpenOutcome<F> open_path(const std::filesystem::path& path) {
  auto opened = fileward::Document<F>::open(path);
  if (auto* error = std::get_if<typename fileward::Document<F>::Error>(&opened)) {
    return Failed{open_failure(path, error->text())};
  }
  return BasicOpened<F>{
      std::make_unique<fileward::Document<F>>(std::get<fileward::Document<F>>(std::move(opened)))};
}

// Asks for a file to open, starting beside `document`, which is only read for that.
template <fileward::FileFormat F>
BasicOpenOutcome<F> open(Dialog& dialog, const fileward::Document<F>& document) {
  const auto chosen = dialog.open_file(start_dir(document.path()));
  if (!chosen) {
    return Cancelled{};
  }
  return open_path<F>(*chosen);
}

// Asks for a file and writes the document there. On success the document stands for that file
// and watches it; on failure or cancel it keeps its path, watcher, content and history.
template <fileward::FileFormat F>
SaveOutcome save_as(Dialog& dialog, fileward::Document<F>& document) {
  const auto chosen = dialog.save_file(start_dir(document.path()));
  if (!chosen) {
    return Cancelled{};
  }
  if (const auto error = document.write_to(*chosen)) {
    return Failed{save_failure(error->text())};
  }
  document.set_path(*chosen);
  return Saved{};
}

// Writes the document to its own path, or behaves as `save_as` when it has none. A failure names
// the system error and leaves the document and the file on disk as they were.
template <fileward::FileFormat F>
SaveOutcome save(Dialog& dialog, fileward::Document<F>& document) {
  if (!document.path()) {
    return save_as(dialog, document);
  }
  if (const auto error = document.write_to(*document.path())) {
    return Failed{save_failure(fileward::to_text(error->error))};
  }
  return Saved{};
}

}  // namespace oxel_core::files
