// The position file reader on any content: an entry it finds has a path and is written back by
// `format` as the same entry.
#include "oxel_core/positions.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/utf8.h"
#include "fuzz_support.h"

namespace positions = oxel_core::positions;
using woxel_fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto entry = positions::entry(text);
  if (!entry) {
    return 0;
  }
  check(base::utf8::is_valid(text), "an entry from invalid UTF-8");
  check(!entry->path.empty(), "an entry with an empty path");
  const auto again = positions::entry(positions::format(entry->path, entry->line, entry->column));
  check(again == entry, "a formatted entry reads back differently");
  return 0;
}
