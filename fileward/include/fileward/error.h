// Operating-system failures as values, with the text the user sees for them.
#pragma once

#include <string>

namespace fileward {

// A failed file operation. `code` is the system's error number, or 0 when the failure has no
// error number of its own (a write that reported zero bytes).
struct IoError {
  int code = 0;
  std::string message;
};

// The message, followed by " (os error N)" when the failure carries an error number:
// "No space left on device (os error 28)".
std::string to_text(const IoError& e);

// The failure for an error number, with the system's description of it as the message.
IoError from_errno(int code);

}  // namespace fileward
