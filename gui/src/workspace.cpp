/*
 * Keeps an ordered list of documents with one active index, and draws the list as selectable rows
 * filling the main viewport's work area. New and adopted documents both go in right after the
 * active one and become active. While the list is not empty the index must point into it, since
 * `title` and `detach_active` use it unchecked; the methods that change the list restore this.
 */
#include "woxel/workspace.h"

#include <algorithm>
#include <atomic>

#include "fileward/document.h"
#include "fileward/utf8.h"

namespace woxel {

namespace {

Document new_document(const std::optional<std::string>& path) {
  Document document{next_pane_id(), std::nullopt};
  if (path) {
    document.path = std::filesystem::path(*path);
  }
  return document;
}

}  // namespace

PaneId next_pane_id() {
  // One counter serves the whole process and is atomic, so ids stay distinct across workspaces and
  // threads. An adopted document can therefore keep its id without clashing.
  static std::atomic<PaneId> next{0};
  return next.fetch_add(1);
}

std::string tab_title(const Document& document) {
  // A path such as "dir/" has an empty file name and is also shown as untitled.
  if (!document.path || document.path->filename().empty()) {
    return "Untitled";
  }
  return fileward::lossy_utf8(document.path->filename().native());
}

Workspace Workspace::create(const std::optional<std::string>& path) {
  Workspace workspace;
  workspace.documents_.push_back(new_document(path));
  return workspace;
}

Workspace Workspace::empty() { return Workspace(); }

Workspace Workspace::adopting(Document document) {
  Workspace workspace;
  workspace.insert_after_active(std::move(document));
  return workspace;
}

void Workspace::open(const std::optional<std::string>& path) {
  insert_after_active(new_document(path));
}

void Workspace::adopt(Document document) { insert_after_active(std::move(document)); }

void Workspace::insert_after_active(Document document) {
  // With three documents and index 1 active, the new one lands at 2 and the old last one moves to
  // 3.
  const std::size_t at = documents_.empty() ? 0 : active_ + 1;
  documents_.insert(documents_.begin() + static_cast<std::ptrdiff_t>(at), std::move(document));
  active_ = at;
}

std::optional<Document> Workspace::detach_active() {
  if (documents_.empty()) {
    return std::nullopt;
  }
  Document document = std::move(documents_[active_]);
  documents_.erase(documents_.begin() + static_cast<std::ptrdiff_t>(active_));
  // The following document takes over the same index; if the last was removed, the one before it
  // does. Of three documents, detaching index 2 leaves 1 active, detaching 0 leaves 0.
  active_ = documents_.empty() ? 0 : std::min(active_, documents_.size() - 1);
  return document;
}

bool Workspace::request_close() {
  closing_ = true;
  // A tab has nothing unsaved yet, so every one closes without asking.
  documents_.clear();
  active_ = 0;
  return true;
}

std::string Workspace::title() const {
  if (documents_.empty()) {
    return "woxel";
  }
  return fileward::document_title(false, documents_[active_].path, "woxel");
}

void Workspace::ui() {
  const ImGuiViewport& viewport = *ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport.WorkPos);
  ImGui::SetNextWindowSize(viewport.WorkSize);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (ImGui::Begin("##workspace", nullptr, flags)) {
    for (std::size_t i = 0; i < documents_.size(); ++i) {
      // ImGui derives a row's identity from its label, so two "Untitled" rows would collide
      // without the document id.
      ImGui::PushID(static_cast<int>(documents_[i].id));
      ImGui::Selectable(tab_title(documents_[i]).c_str(), i == active_);
      ImGui::PopID();
    }
  }
  // ImGui requires End after every Begin, even one that returned false.
  ImGui::End();
}

}  // namespace woxel
