#include "fileward/error.h"

#include <string.h>

namespace fileward {

namespace {

// strerror_r comes in two flavours (XSI returns a status, GNU returns the text); overloading on
// the result type picks the right reading without a preprocessor test.
[[maybe_unused]] const char* description(int status, const char* buffer) {
  return status == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* description(const char* text, const char*) { return text; }

}  // namespace

std::string to_text(const IoError& e) {
  if (e.code == 0) {
    return e.message;
  }
  return e.message + " (os error " + std::to_string(e.code) + ")";
}

IoError from_errno(int code) {
  char buffer[256] = {};
  return IoError{code, description(strerror_r(code, buffer, sizeof buffer), buffer)};
}

}  // namespace fileward
