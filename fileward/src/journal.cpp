#include "fileward/journal.h"

#include <algorithm>
#include <cstring>

namespace fileward::journal {

namespace {

constexpr std::uint64_t prime1 = 0x9e3779b185ebca87;
constexpr std::uint64_t prime2 = 0xc2b2ae3d27d4eb4f;
constexpr std::uint64_t prime3 = 0x165667b19e3779f9;

constexpr char header_kind = 'H';
constexpr char edit_kind = 'E';
constexpr char whole_kind = 'W';
constexpr std::uint8_t named = 1;
constexpr std::uint8_t copied = 2;
// Kind, length, and the check after the payload.
constexpr std::size_t frame_head = 1 + 8;
constexpr std::size_t check_bytes = 8;

std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

std::uint64_t load64(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::uint64_t absorb(std::uint64_t lane, std::uint64_t word) {
  return rotl(lane + word * prime2, 31) * prime1;
}

std::uint64_t finish(std::uint64_t h) {
  h ^= h >> 33;
  h *= prime2;
  h ^= h >> 29;
  h *= prime3;
  h ^= h >> 32;
  return h;
}

void put64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
  }
}

std::uint64_t get64(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// Appends a frame of `kind` whose payload `write_payload` appends; its check chains to `seed`.
template <class Write>
std::uint64_t frame(std::string& out, char kind, std::uint64_t seed, Write write_payload) {
  const std::size_t start = out.size();
  out.push_back(kind);
  put64(out, 0);
  write_payload(out);
  const std::uint64_t length = out.size() - start - frame_head;
  for (int i = 0; i < 8; ++i) {
    out[start + 1 + static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xff);
  }
  const std::uint64_t check = hash(std::string_view(out).substr(start), seed);
  put64(out, check);
  return check;
}

// One frame as found in the bytes.
struct Frame {
  char kind = 0;
  std::string_view payload;
  std::uint64_t check = 0;
};

// The frame at `at`, advancing `at` past it; the damage when it cannot be taken.
std::variant<Frame, Damage> take_frame(std::string_view bytes, std::size_t& at,
                                       std::uint64_t seed) {
  const std::size_t left = bytes.size() - at;
  if (left < frame_head + check_bytes) {
    return Damage::Truncated;
  }
  const std::uint64_t length = get64(bytes, at + 1);
  if (length > left - frame_head - check_bytes) {
    return Damage::Truncated;
  }
  const auto size = static_cast<std::size_t>(length);
  const std::uint64_t check = hash(bytes.substr(at, frame_head + size), seed);
  if (check != get64(bytes, at + frame_head + size)) {
    return Damage::Corrupt;
  }
  Frame found{bytes[at], bytes.substr(at + frame_head, size), check};
  at += frame_head + size + check_bytes;
  return found;
}

// Reads fields from the front of a payload; `ok` turns false once one is missing.
struct Fields {
  std::string_view rest;
  bool ok = true;

  std::uint64_t number() {
    if (rest.size() < 8) {
      ok = false;
      return 0;
    }
    const std::uint64_t value = get64(rest, 0);
    rest.remove_prefix(8);
    return value;
  }
  std::string_view bytes(std::uint64_t size) {
    if (size > rest.size()) {
      ok = false;
      return {};
    }
    const std::string_view taken = rest.substr(0, static_cast<std::size_t>(size));
    rest.remove_prefix(static_cast<std::size_t>(size));
    return taken;
  }
};

std::optional<Header> parse_header(std::string_view payload) {
  if (payload.empty()) {
    return std::nullopt;
  }
  const auto flags = static_cast<std::uint8_t>(payload[0]);
  if ((flags & ~(named | copied)) != 0) {
    return std::nullopt;
  }
  Fields fields{payload.substr(1)};
  Header header;
  header.salt = fields.number();
  if ((flags & named) != 0) {
    Identity base;
    base.path = std::string(fields.bytes(fields.number()));
    base.size = fields.number();
    base.mtime_ns = static_cast<std::int64_t>(fields.number());
    base.hash = fields.number();
    header.base = std::move(base);
  }
  if ((flags & copied) != 0) {
    header.base_copy = std::string(fields.rest);
    fields.rest = {};
  }
  if (!fields.ok || !fields.rest.empty()) {
    return std::nullopt;
  }
  return header;
}

std::optional<Record> parse_record(const Frame& found) {
  if (found.kind == whole_kind) {
    return Whole{found.payload};
  }
  if (found.kind != edit_kind) {
    return std::nullopt;
  }
  Fields fields{found.payload};
  Edit edit;
  edit.byte = fields.number();
  edit.removed = fields.number();
  edit.inserted = fields.rest;
  if (!fields.ok) {
    return std::nullopt;
  }
  return edit;
}

// The text as a list of pieces, each viewing the base or an inserted run, with a finger on the
// piece last touched: typing edits near one place, so finding the place costs little.

}  // namespace

std::uint64_t hash(std::string_view bytes, std::uint64_t seed) {
  std::uint64_t lanes[4] = {seed + prime1 + prime2, seed + prime2, seed, seed - prime1};
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 32; left -= 32, at += 32) {
    for (int i = 0; i < 4; ++i) {
      lanes[i] = absorb(lanes[i], load64(at + 8 * i));
    }
  }
  std::uint64_t h = rotl(lanes[0], 1) + rotl(lanes[1], 7) + rotl(lanes[2], 12) +
                    rotl(lanes[3], 18) + bytes.size() * prime3;
  for (; left >= 8; left -= 8, at += 8) {
    h = rotl(h ^ absorb(0, load64(at)), 27) * prime1 + prime3;
  }
  for (; left > 0; --left, ++at) {
    h = rotl(h ^ (static_cast<unsigned char>(*at) * prime3), 11) * prime1;
  }
  return finish(h);
}

namespace {

constexpr std::size_t hash_piece = std::size_t{1} << 20;

}  // namespace

std::uint64_t content_hash(std::string_view bytes) {
  std::uint64_t h = hash_seed;
  std::size_t at = 0;
  do {
    const std::string_view piece = bytes.substr(at, hash_piece);
    h = hash(piece, h);
    at += piece.size();
  } while (at < bytes.size());
  return h;
}

std::uint64_t content_hash(const textbuf::Text& text) {
  std::uint64_t h = hash_seed;
  std::string gathered;
  std::size_t at = 0;
  do {
    const std::size_t end = std::min(text.size(), at + hash_piece);
    const textbuf::Runs runs = text.runs({at, end});
    auto run = runs.begin();
    if (run != runs.end() && run->size() == end - at) {
      h = hash(*run, h);  // the piece lies in one run: no copy
    } else {
      gathered = text.to_string({at, end});
      h = hash(gathered, h);
    }
    at = end;
  } while (at < text.size());
  return h;
}

std::string encode_header(const Header& header) {
  std::string out(journal_magic);
  frame(out, header_kind, hash_seed, [&](std::string& payload) {
    const std::uint8_t flags = (header.base ? named : 0) | (header.base_copy ? copied : 0);
    payload.push_back(static_cast<char>(flags));
    put64(payload, header.salt);
    if (header.base) {
      put64(payload, header.base->path.size());
      payload += header.base->path;
      put64(payload, header.base->size);
      put64(payload, static_cast<std::uint64_t>(header.base->mtime_ns));
      put64(payload, header.base->hash);
    }
    if (header.base_copy) {
      payload += *header.base_copy;
    }
  });
  return out;
}

void encode(std::string& out, std::uint64_t& chain, const Record& record) {
  if (const auto* edit = std::get_if<Edit>(&record)) {
    chain = frame(out, edit_kind, chain, [&](std::string& payload) {
      put64(payload, edit->byte);
      put64(payload, edit->removed);
      payload += edit->inserted;
    });
    return;
  }
  chain = frame(out, whole_kind, chain,
                [&](std::string& payload) { payload += std::get<Whole>(record).text; });
}

std::optional<Read> read(std::string_view bytes) {
  if (!bytes.starts_with(journal_magic)) {
    return std::nullopt;
  }
  std::size_t at = journal_magic.size();
  const auto head = take_frame(bytes, at, hash_seed);
  const auto* header_frame = std::get_if<Frame>(&head);
  if (header_frame == nullptr || header_frame->kind != header_kind) {
    return std::nullopt;
  }
  auto header = parse_header(header_frame->payload);
  if (!header) {
    return std::nullopt;
  }
  Read found{std::move(*header), {}, Damage::None, at, 0};
  std::uint64_t chain = found.header.salt;
  while (at < bytes.size()) {
    const auto next = take_frame(bytes, at, chain);
    if (const auto* damage = std::get_if<Damage>(&next)) {
      found.damage = *damage;
      break;
    }
    const Frame& taken = std::get<Frame>(next);
    auto record = parse_record(taken);
    if (!record) {
      found.damage = Damage::Corrupt;
      break;
    }
    found.records.push_back(*record);
    chain = taken.check;
    found.valid = at;
  }
  found.chain = chain;
  return found;
}

ReplayedText replay(textbuf::Text base, const std::vector<Record>& records) {
  ReplayedText out{std::move(base), 0};
  for (const Record& record : records) {
    if (const auto* replaced = std::get_if<Whole>(&record)) {
      out.text = textbuf::Text(replaced->text);
      ++out.applied;
      continue;
    }
    const Edit& edit = std::get<Edit>(record);
    const std::size_t size = out.text.size();
    if (edit.byte > size || edit.removed > size - edit.byte) {
      break;
    }
    const auto byte = static_cast<std::size_t>(edit.byte);
    out.text.replace({byte, byte + static_cast<std::size_t>(edit.removed)}, edit.inserted);
    ++out.applied;
  }
  return out;
}

Replayed replay(std::string_view base, const std::vector<Record>& records) {
  ReplayedText replayed = replay(textbuf::Text(base), records);
  return Replayed{replayed.text.to_string(), replayed.applied};
}

Edit difference(std::string_view older, std::string_view newer) {
  const std::size_t shorter = std::min(older.size(), newer.size());
  const auto first = std::mismatch(
      older.begin(), older.begin() + static_cast<std::ptrdiff_t>(shorter), newer.begin());
  const auto begin = static_cast<std::size_t>(first.first - older.begin());
  std::size_t end = 0;
  while (end < shorter - begin && older[older.size() - 1 - end] == newer[newer.size() - 1 - end]) {
    ++end;
  }
  return Edit{begin, older.size() - begin - end, newer.substr(begin, newer.size() - begin - end)};
}

bool worth_compacting(std::size_t appended, std::size_t whole) {
  constexpr std::size_t slack = std::size_t{1} << 20;
  return appended > 4 * whole + slack;
}

}  // namespace fileward::journal
