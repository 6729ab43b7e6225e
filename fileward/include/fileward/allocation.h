// How the process allocates the large buffers that hold file contents: each in a mapping of its
// own, so that a freed copy of a big text goes back to the system at once.
#pragma once

namespace fileward {

// Fixes the allocator's threshold for separate mappings at 1 MiB. Without it the threshold
// grows after the first large buffer is freed, and freed copies of a 20 MB text then stay
// resident in the heap for the life of the process. Call once at start-up, before any file is
// read; calling it again changes nothing.
void map_large_buffers_separately();

}  // namespace fileward
