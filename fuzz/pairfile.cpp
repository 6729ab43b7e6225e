// The key/value reader on any content: what it accepts is valid UTF-8, keys hold no white space,
// values are trimmed, and writing the pairs back as lines reads back the same pairs.
#include "pairfile/pairfile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "base/utf8.h"
#include "base/white_space.h"
#include "fuzz_support.h"

using woxel_fuzz::check;

namespace {

bool has_white_space(std::string_view text) {
  // Tested by code point rather than by byte, so white space encoded in several bytes is found
  // too.
  for (const char32_t c : woxel_fuzz::characters(text)) {
    if (base::white_space::contains(c)) {
      return true;
    }
  }
  return false;
}

bool is_trimmed(std::string_view text) {
  const std::u32string chars = woxel_fuzz::characters(text);
  // An empty text passes, and must be tested first because `front` and `back` need a character.
  return chars.empty() || (!base::white_space::contains(chars.front()) &&
                           !base::white_space::contains(chars.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto parsed = pairfile::parse(content);
  if (const auto* error = std::get_if<pairfile::Error>(&parsed)) {
    // The content is already in memory, so only its encoding or a repeated key may be refused.
    // Either ends the run, as there are no pairs to check.
    check(error->kind == pairfile::ReadError::Utf8 ||
              error->kind == pairfile::ReadError::DuplicateKey,
          "parse reports a file error");
    return 0;
  }
  // Comes before the loop because the helpers decode keys and values as valid UTF-8.
  check(base::utf8::is_valid(content), "accepted invalid UTF-8");
  const auto& pairs = std::get<pairfile::Pairs>(parsed);
  std::string written;
  for (const auto& [key, value] : pairs) {
    check(!has_white_space(key), "a key holds white space");
    check(is_trimmed(value), "a value is not trimmed");
    // An empty value leaves the key followed by a lone space, which must read back as the same
    // empty value.
    written += key + " " + value + "\n";
  }
  const auto again = pairfile::parse(written);
  // The alternative is tested first, since `std::get` would throw if the written text were
  // refused.
  check(std::holds_alternative<pairfile::Pairs>(again) && std::get<pairfile::Pairs>(again) == pairs,
        "written pairs read back differently");
  return 0;
}
