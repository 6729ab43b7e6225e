// Text on the clipboard with every byte: the system clipboard carries C strings, so the exact
// bytes of the process's last copy are kept here and pasted while the clipboard still holds them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace toolkit::clipboard {

// What a clipboard of C strings can carry of `bytes`: every NUL becomes U+FFFD, so that what
// follows it is not cut off for other programs.
std::string carried(std::string_view bytes);

// The exact bytes of a copy and the text handed to the system clipboard for them.
struct Offer {
  std::string bytes;
  std::string handed;
};

Offer offer(std::string_view bytes);

// What a paste inserts: the offer's exact bytes while the system clipboard still holds what was
// handed out for them, otherwise the system's text made valid UTF-8 (each invalid sequence
// becomes U+FFFD).
std::string pasted(const std::optional<Offer>& last, std::string_view system_text);

// The clipboard of the current ImGui context (the platform's, shared by every window of the
// process), with the exact bytes of the last copy kept once for the whole process.
void copy(std::string_view bytes);
std::string paste();

// The same for the X11 primary selection, given how to reach it.
void offer_primary(std::string_view bytes, void (*set)(const char*));
std::string take_primary(std::string_view system_text);

}  // namespace toolkit::clipboard
