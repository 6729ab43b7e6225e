// The hand-off request parser on any bytes a client may send: invalid UTF-8 is an untitled tab,
// a path is trimmed and never empty, and a request written out in the protocol reads back the
// same. The status-file reader gets the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "base/white_space.h"
#include "fuzz_support.h"
#include "woxel/ipc.h"

using woxel::ipc::Request;
using woxel_fuzz::check;

namespace {

bool is_trimmed(std::string_view text) {
  const std::u32string chars = woxel_fuzz::characters(text);
  return !chars.empty() && !base::white_space::contains(chars.front()) &&
         !base::white_space::contains(chars.back());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static_cast<void>(woxel::ipc::user_id_from_status(bytes));
  const Request request = woxel::ipc::parse_request(bytes);
  if (!base::utf8::is_valid(bytes)) {
    check(request == Request{}, "invalid UTF-8 is not an untitled tab");
    return 0;
  }
  check(!request.new_window || bytes.find('\n') != std::string_view::npos,
        "a window request without a kind line");
  if (request.path) {
    check(is_trimmed(*request.path), "a path that is empty or not trimmed");
  }
  const std::string written =
      std::string(request.new_window ? "window" : "tab") + "\n" + request.path.value_or("");
  check(woxel::ipc::parse_request(written) == request, "a written request reads back differently");
  return 0;
}
