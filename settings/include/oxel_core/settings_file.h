// The small files the editor keeps for itself (options, remembered position): read whole,
// replaced whole with a plain write, and the unsigned number syntax they share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fileward/error.h"

namespace oxel_core::settings_file {

// The whole content of the file at `path`; absent when it cannot be opened or read.
std::optional<std::string> read(const std::filesystem::path& path);

// Creates the parent directory of `path` with all its missing parents (mode 0777 before the
// umask), then writes `bytes` to `path` in one plain write: created or truncated, not atomic.
// Returns the system error of the step that failed.
std::optional<fileward::IoError> replace(const std::filesystem::path& path, std::string_view bytes);

// An unsigned decimal number: an optional leading "+", then one or more ASCII digits and nothing
// else, within 64 bits. Absent for anything else (empty, a sign alone, "-", a letter, overflow).
std::optional<std::uint64_t> parse_unsigned(std::string_view text);

}  // namespace oxel_core::settings_file
