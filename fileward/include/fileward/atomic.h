// Saving a file so that a crash at any moment leaves either its whole old or its whole new
// content on disk, with the old file's mode, owner and extended attributes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "fileward/error.h"
#include "textbuf/text.h"

namespace fileward {

// Writes `bytes` to `path` through a temporary file beside the target (its name + ".new"), which
// is flushed to the device and renamed over the target; the directory is flushed afterwards.
// Returns nullopt on success, else the error of the step that failed.
//  - A symbolic link at `path` is followed to its final target: the target is replaced and the
//    link stays a link. Through a dangling link the save creates the file the link names.
//  - A target whose owner may not write it (no owner write bit, whoever the caller is, root
//    included) is not replaced: the write fails with EACCES before anything is created.
//  - The temporary file is created afresh, never through a link, with mode 0600. When something
//    already sits at "<name>.new" it is left alone and another free name beside the target is
//    used ("<name>.XXXXXX.new"): only a file this call created is ever removed. The temporary
//    file gets its final mode just before the rename: the old file's permission bits, or 0666
//    less the umask for a new file. The old file's owner, group and extended attributes (ACLs
//    included) are copied where the system allows it.
//  - On failure the target is untouched and the temporary file is gone.
//  - A hard link to the old file keeps the old content: after the rename the path names a new
//    file.
std::optional<IoError> write_atomic(const std::filesystem::path& path, std::string_view bytes);
// The same for a text, streamed from its runs without being made one string.
std::optional<IoError> write_atomic(const std::filesystem::path& path, const textbuf::Text& text);

// The file a save of `path` replaces: `path` with symbolic links at its final component followed,
// a relative link text resolving against the link's own directory. A dangling link gives the path
// it names. nullopt when the links go round in a loop.
std::optional<std::filesystem::path> save_target(const std::filesystem::path& path);

// Whether a file exists at `path` (links followed) without its owner's write bit: such a file is
// not to be replaced, whoever the saving user is.
bool is_read_only(const std::filesystem::path& path);

// Writes all of `bytes` through `write_some`, a call like write(2) (bytes written, or -1 with
// errno set): interrupted calls are retried and partial ones continued. A call that reports zero
// bytes fails with "failed to write whole buffer". Empty `bytes` make no call at all.
std::optional<IoError> write_all(
    std::string_view bytes, const std::function<ssize_t(const char*, std::size_t)>& write_some);

}  // namespace fileward
