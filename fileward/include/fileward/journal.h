// The recovery journal's format: what a document's unsaved edits were based on and the edits
// since, as checksummed frames; reading a journal back, however damaged, and replaying it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "textbuf/text.h"

namespace fileward::journal {

// A 64-bit hash of `bytes`, read eight bytes at a time; `seed` lets one hash chain to another.
// Fixed here (not std::hash), so a journal reads the same with any build of the program.
inline constexpr std::uint64_t hash_seed = 0x6f78656c6a726e31;
std::uint64_t hash(std::string_view bytes, std::uint64_t seed = hash_seed);
// The hash a base is known by: `hash` chained over pieces of 1 MiB, so that a text held in
// pieces hashes without being made whole. A text of at most 1 MiB hashes as `hash` does.
std::uint64_t content_hash(std::string_view bytes);
std::uint64_t content_hash(const textbuf::Text& text);

// The file a named document's edits start from, as last read or written.
struct Identity {
  std::string path;           // the path's bytes as the document holds it
  std::uint64_t size = 0;     // bytes
  std::int64_t mtime_ns = 0;  // modification time in ns since the epoch; 0 without a file
  std::uint64_t hash = 0;     // journal::content_hash of the bytes
  bool operator==(const Identity&) const = default;
};

// What comes before the edits.
// - `base` is absent for an untitled document, whose edits start from the empty text.
// - `base_copy` holds the base's bytes when they were small enough to keep, so that the edits
//   can be replayed (and merged) when the file has changed on disk since.
// - `salt` starts the chain of record checks: a record of another journal never fits this one.
struct Header {
  std::optional<Identity> base;
  std::optional<std::string> base_copy;
  std::uint64_t salt = 0;
  bool operator==(const Header&) const = default;
};

// The `removed` bytes at `byte` became `inserted`.
struct Edit {
  std::uint64_t byte = 0;
  std::uint64_t removed = 0;
  std::string_view inserted;
  bool operator==(const Edit&) const = default;
};
// The whole text became `text`.
struct Whole {
  std::string_view text;
  bool operator==(const Whole&) const = default;
};
using Record = std::variant<Edit, Whole>;

// The file's first bytes.
inline constexpr std::string_view journal_magic = "oxeljrn1";

// The magic and the header frame.
std::string encode_header(const Header& header);
// Appends one record's frame to `out`; `chain` is the previous record's check (the salt before
// the first record) and becomes this record's.
void encode(std::string& out, std::uint64_t& chain, const Record& record);

// How far a journal could be read.
enum class Damage {
  None,       // to its end
  Truncated,  // the last frame is cut short
  Corrupt,    // a frame's check fails (flipped bytes, or a record of another journal)
};

// A journal as read: the records are views into the bytes read, valid while those are.
// - `valid` is the length of the bytes read up to the damage; `chain` the last valid record's
//   check (the salt without records), which a record appended after them chains to.
struct Read {
  Header header;
  std::vector<Record> records;
  Damage damage = Damage::None;
  std::size_t valid = 0;
  std::uint64_t chain = 0;
};

// Every valid record of `bytes` up to the first damaged one; absent when the magic or the
// header is damaged, so that nothing in it can be trusted.
std::optional<Read> read(std::string_view bytes);

// The text after replaying `records` onto `base`. `applied` counts the records that fitted:
// replaying stops at the first edit reaching past the end of the text so far.
// Each edit is one replacement in the rope, so replaying never moves a large text around.
struct Replayed {
  std::string text;
  std::size_t applied = 0;
};
struct ReplayedText {
  textbuf::Text text;
  std::size_t applied = 0;
};
ReplayedText replay(textbuf::Text base, const std::vector<Record>& records);
Replayed replay(std::string_view base, const std::vector<Record>& records);

// The one edit that turns `older` into `newer`: everything between their common beginning and
// their common end. Its `inserted` views `newer`.
Edit difference(std::string_view older, std::string_view newer);

// Whether a journal that grew by `appended` bytes since it was last written whole, as `whole`
// bytes, is worth writing whole again: when it has become several times larger.
bool worth_compacting(std::size_t appended, std::size_t whole);

}  // namespace fileward::journal
