// Per-identifier temporary memory of the current GUI context: values kept from
// frame to frame under a widget identifier, gone when the context is destroyed.
#pragma once

#include <imgui.h>

#include <memory>
#include <optional>
#include <typeindex>
#include <utility>

namespace toolkit::memory {

// - Values live in the current ImGui context (there must be one); every
//   context has its own memory, never saved.
// - A value is keyed by its identifier and its type, so a bool and an ImGuiID
//   under the same identifier are two entries.
// - References and pointers handed out stay valid until the value is removed
//   or the context destroyed.

namespace detail {
using Value = std::unique_ptr<void, void (*)(void*)>;
void* find(ImGuiID id, std::type_index type);
void* store(ImGuiID id, std::type_index type, Value value);
void erase(ImGuiID id, std::type_index type);
}  // namespace detail

// The value stored under `id`, or nullptr.
template <class T>
T* find(ImGuiID id) {
  return static_cast<T*>(detail::find(id, typeid(T)));
}

template <class T>
std::optional<T> get(ImGuiID id) {
  if (const T* value = find<T>(id)) {
    return *value;
  }
  return std::nullopt;
}

template <class T>
T get_or(ImGuiID id, T fallback) {
  if (const T* value = find<T>(id)) {
    return *value;
  }
  return fallback;
}

// Stores `value` under `id`, replacing an earlier one.
template <class T>
T& set(ImGuiID id, T value) {
  if (T* stored = find<T>(id)) {
    *stored = std::move(value);
    return *stored;
  }
  detail::Value owned(new T(std::move(value)), [](void* p) { delete static_cast<T*>(p); });
  return *static_cast<T*>(detail::store(id, typeid(T), std::move(owned)));
}

// The value under `id`, value-initialised when there was none.
template <class T>
T& slot(ImGuiID id) {
  if (T* stored = find<T>(id)) {
    return *stored;
  }
  return set(id, T{});
}

template <class T>
void remove(ImGuiID id) {
  detail::erase(id, typeid(T));
}

}  // namespace toolkit::memory
