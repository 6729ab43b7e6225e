// An owned Dear ImGui context: one per window, and one per headless test.
#pragma once

struct ImGuiContext;
struct ImFontAtlas;

namespace toolkit {

// Creates a context on construction and destroys it on destruction; the
// previously current context is restored if it was another one.
class Context {
 public:
  explicit Context(ImFontAtlas* shared_fonts = nullptr);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  ImGuiContext* get() const { return context_; }
  // Makes this context the current one.
  void make_current() const;

 private:
  ImGuiContext* context_;
};

}  // namespace toolkit
