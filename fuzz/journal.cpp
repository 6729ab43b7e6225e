// The recovery journal's reader and replay on fuzzed bytes: whatever the bytes, reading gives a
// valid prefix or nothing, replaying never reaches outside the text, and the records read are
// written back as the same journal.
#include "fileward/journal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"

using woxel_fuzz::check;
namespace journal = fileward::journal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto found = journal::read(bytes);
  if (!found) {
    return 0;
  }
  const std::string_view base =
      found->header.base_copy ? std::string_view(*found->header.base_copy) : std::string_view();
  const journal::Replayed replayed = journal::replay(base, found->records);
  check(replayed.applied <= found->records.size(), "replay applied more records than read");

  // What was read, written again, reads back the same and to its end.
  std::string again = journal::encode_header(found->header);
  std::uint64_t chain = found->header.salt;
  for (const journal::Record& record : found->records) {
    journal::encode(again, chain, record);
  }
  check(bytes.starts_with(again), "the records read are not the beginning of the journal");
  const auto reread = journal::read(again);
  check(reread.has_value(), "a journal written from what was read cannot be read");
  check(reread->records == found->records, "rereading gives other records");
  check(reread->damage == journal::Damage::None, "a journal written whole reads as damaged");
  check(journal::replay(base, reread->records).text == replayed.text, "replays differ");
  return 0;
}
