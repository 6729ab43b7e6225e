// Paths taken apart as text, the way the user reads them: a trailing separator or "." names the
// same file as the path without it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace fileward {

// The bytes of `path` without trailing separators and trailing "/." components: "a/b/",
// "a/b/." and "a/b//./" all become "a/b".
// - The root stays as "/" or "/.", and "", "." and ".." come back as they are: callers tell
//   those apart from names themselves.
std::string without_trailing_dots(const std::filesystem::path& path);

// The bytes of the final component of `path`; absent for "", "/", "." and a path ending in "..".
// Trailing separators and "." components name the component before them.
std::optional<std::string> final_component(const std::filesystem::path& path);

}  // namespace fileward
