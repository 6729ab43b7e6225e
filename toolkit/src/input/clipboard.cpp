// Exact clipboard bytes kept beside the platform's C-string clipboard, and UTF-8 repair.
#include "toolkit/clipboard.h"

#include <imgui.h>

namespace toolkit::clipboard {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The bytes allowed after a lead byte: the second byte's range, then 0x80..0xBF for the rest.
struct Lead {
  int following = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
};

// Nothing for a byte that cannot start a character (a continuation byte, C0, C1 or F5..FF).
std::optional<Lead> lead_of(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) {
    return Lead{1};
  }
  if (byte == 0xE0) {
    return Lead{2, 0xA0, 0xBF};  // no overlong forms
  }
  if (byte == 0xED) {
    return Lead{2, 0x80, 0x9F};  // no surrogates
  }
  if (byte >= 0xE1 && byte <= 0xEF) {
    return Lead{2};
  }
  if (byte == 0xF0) {
    return Lead{3, 0x90, 0xBF};
  }
  if (byte >= 0xF1 && byte <= 0xF3) {
    return Lead{3};
  }
  if (byte == 0xF4) {
    return Lead{3, 0x80, 0x8F};  // nothing above U+10FFFF
  }
  return std::nullopt;
}

// The length of the character at `at`, or 0 when the bytes there are no character; `taken` is
// then set to the length of the ill-formed part, at least 1.
std::size_t character_at(std::string_view bytes, std::size_t at, std::size_t& taken) {
  const auto first = static_cast<unsigned char>(bytes[at]);
  taken = 1;
  if (first < 0x80) {
    return 1;
  }
  const std::optional<Lead> lead = lead_of(first);
  if (!lead) {
    return 0;
  }
  for (int i = 0; i < lead->following; ++i) {
    const unsigned char low = i == 0 ? lead->low : 0x80;
    const unsigned char high = i == 0 ? lead->high : 0xBF;
    const std::size_t next = at + taken;
    if (next >= bytes.size() || static_cast<unsigned char>(bytes[next]) < low ||
        static_cast<unsigned char>(bytes[next]) > high) {
      return 0;
    }
    ++taken;
  }
  return taken;
}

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

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t taken = 0;
    const std::size_t length = character_at(bytes, at, taken);
    if (length > 0) {
      out.append(bytes.substr(at, length));
    } else {
      out.append(replacement);
    }
    at += taken;
  }
  return out;
}

std::string carried(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char byte : bytes) {
    if (byte == '\0') {
      out.append(replacement);
    } else {
      out += byte;
    }
  }
  return out;
}

Offer offer(std::string_view bytes) { return Offer{std::string(bytes), carried(bytes)}; }

std::string pasted(const std::optional<Offer>& last, std::string_view system_text) {
  if (last && last->handed == system_text) {
    return valid_utf8(last->bytes);
  }
  return valid_utf8(system_text);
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
