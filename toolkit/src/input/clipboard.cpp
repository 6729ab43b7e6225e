// Exact clipboard bytes kept beside the platform's C-string clipboard, and UTF-8 repair.
#include "toolkit/clipboard.h"

#include <imgui.h>

#include "base/utf8.h"

namespace toolkit::clipboard {

namespace {

// The whole process shares one system clipboard, so the exact bytes behind it are kept once.
std::optional<Offer>& last_copy() {
  static std::optional<Offer> last;
  return last;
}

std::optional<Offer>& last_primary() {
  static std::optional<Offer> last;
  return last;
}

}  // namespace

std::string carried(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char byte : bytes) {
    if (byte == '\0') {
      out.append(base::utf8::replacement);
    } else {
      out += byte;
    }
  }
  return out;
}

Offer offer(std::string_view bytes) { return Offer{std::string(bytes), carried(bytes)}; }

std::string pasted(const std::optional<Offer>& last, std::string_view system_text) {
  if (last && last->handed == system_text) {
    return base::utf8::lossy(last->bytes);
  }
  return base::utf8::lossy(system_text);
}

void copy(std::string_view bytes) {
  std::optional<Offer>& last = last_copy();
  last = offer(bytes);
  ImGui::SetClipboardText(last->handed.c_str());
}

std::string paste() {
  const char* text = ImGui::GetClipboardText();
  return pasted(last_copy(), text != nullptr ? text : "");
}

void offer_primary(std::string_view bytes, void (*set)(const char*)) {
  std::optional<Offer>& last = last_primary();
  last = offer(bytes);
  set(last->handed.c_str());
}

std::string take_primary(std::string_view system_text) {
  return pasted(last_primary(), system_text);
}

}  // namespace toolkit::clipboard
