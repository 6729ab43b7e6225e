/*
 * Keeps values of differing types for the current ImGui context, looked up by an id together with
 * a type. The first access in a context makes the map and registers a shutdown hook that carries
 * it; later accesses find it again by searching the context's hooks. Lookup, storing and erasing
 * share that one path, so a context must be current before a call.
 */
#include "toolkit/memory.h"

#include <imgui_internal.h>

#include <cassert>
#include <functional>
#include <unordered_map>

namespace toolkit::memory {

namespace {

// One id can hold a value of each of several types, because both members take part in the
// comparison.
struct Key {
  ImGuiID id;
  std::type_index type;
  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyHash {
  std::size_t operator()(const Key& key) const {
    return std::hash<ImGuiID>{}(key.id) * 31U + key.type.hash_code();
  }
};

using Store = std::unordered_map<Key, detail::Value, KeyHash>;

// The store hangs off the context as the user data of a shutdown hook, so it
// is found through the context alone and freed when the context is destroyed.
const ImGuiID hook_owner = 0x746B6D65;  // "tkme"

void free_store(ImGuiContext*, ImGuiContextHook* hook) {
  delete static_cast<Store*>(hook->UserData);
  hook->UserData = nullptr;
}

Store* existing_store(ImGuiContext& context) {
  for (const ImGuiContextHook& hook : context.Hooks) {
    if (hook.Owner == hook_owner && hook.Type == ImGuiContextHookType_Shutdown) {
      return static_cast<Store*>(hook.UserData);
    }
  }
  return nullptr;
}

Store& current_store() {
  ImGuiContext* context = ImGui::GetCurrentContext();
  assert(context != nullptr && "toolkit::memory needs a current ImGui context");
  if (Store* store = existing_store(*context)) {
    return *store;
  }
  auto* store = new Store();
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Owner = hook_owner;
  hook.Callback = free_store;
  hook.UserData = store;
  // ImGui copies the hook into the context, so the local one may go out of scope here.
  ImGui::AddContextHook(context, &hook);
  return *store;
}

}  // namespace

namespace detail {

void* find(ImGuiID id, std::type_index type) {
  Store& store = current_store();
  const auto found = store.find(Key{id, type});
  return found == store.end() ? nullptr : found->second.get();
}

void* store(ImGuiID id, std::type_index type, Value value) {
  // A value already held under the same id and type is replaced, which ends the life of the old
  // one.
  Value& stored = current_store().insert_or_assign(Key{id, type}, std::move(value)).first->second;
  return stored.get();
}

void erase(ImGuiID id, std::type_index type) { current_store().erase(Key{id, type}); }

}  // namespace detail

}  // namespace toolkit::memory
