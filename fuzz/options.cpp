// The options file reader on any content: the width stays in range, the result survives its own
// file format, and settings written after whatever came before take effect.
#include "oxel_core/options.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "fuzz_support.h"

using oxel_core::options::Options;
using woxel_fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const Options options = Options::parse(content);
  check(options.tab_width >= 1 && options.tab_width <= 16, "tab width out of 1..16");
  check(Options::parse(options.serialise()) == options, "serialised options read back differ");
  if (base::utf8::is_valid(content)) {
    const Options later{7, !options.wrap};
    check(Options::parse(std::string(content) + "\n" + later.serialise()) == later,
          "lines after the content do not win");
  } else {
    check(options == Options{}, "invalid UTF-8 does not give the defaults");
  }
  return 0;
}
